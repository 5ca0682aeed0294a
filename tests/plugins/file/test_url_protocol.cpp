/*
 * Loads tsrfile URLs through TSRFilesystemURLProtocol and checks what a page would receive. A
 * RecordingSchemeTask carries the request in and stores the response, body and end state in public
 * fields, which the tests read once the shared test dispatcher has run. The files are written to
 * disk before startLoading(), and load() wraps the usual sequence of starting a task and running
 * the dispatcher until it ends.
 */
#include "FileTestSupport.h"

#include "core/TSRSchemeTask.h"
#include "plugins/file/TSRFilesystemURLProtocol.h"

using namespace tsr;
using namespace tsr::testing;

namespace {

// Records what the protocol answers.
class RecordingSchemeTask final : public TSRSchemeTask {
public:
    // The parse result is dereferenced unchecked, so the URL has to be one that Url::parse
    // accepts.
    explicit RecordingSchemeTask(std::string url) : m_url(*Url::parse(url)) { }
    const Url& requestURL() const override { return m_url; }
    std::optional<std::string> requestHeader(const std::string&) const override { return std::nullopt; }
    void didReceiveResponse(int statusCode, const std::string& type, const std::map<std::string, std::string>& responseHeaders,
        std::optional<std::uint64_t> length) override
    {
        status = statusCode;
        contentType = type;
        headers = responseHeaders;
        expectedLength = length;
    }
    // Appends, so a body delivered in several pieces ends up whole and in order.
    void didReceiveData(const std::uint8_t* data, std::size_t size) override { body.append(reinterpret_cast<const char*>(data), size); }
    void didFinish() override { finished = true; }
    void didFailWithError(const std::string&) override { failed = true; }
    bool isStopped() const override { return stopped; }

    int status = 0;
    std::string contentType;
    std::map<std::string, std::string> headers;
    std::optional<std::uint64_t> expectedLength;
    std::string body;
    bool finished = false;
    bool failed = false;
    bool stopped = false;

private:
    Url m_url;
};

class URLProtocolTest : public FileHostFixture {
protected:
    std::shared_ptr<RecordingSchemeTask> load(const std::string& url)
    {
        auto task = std::make_shared<RecordingSchemeTask>(url);
        TSRFilesystemURLProtocol::startLoading(task);
        // Ends on success or failure, or after ten seconds with neither flag set; callers
        // therefore assert finished before they look at the rest.
        testDispatcher().runUntil([&] { return task->finished || task->failed; }, std::chrono::seconds(10));
        return task;
    }
};

TEST_F(URLProtocolTest, AnswersFilesWithTypeAndNoCaching)
{
    ASSERT_TRUE(plugin());
    writeFile(documents() / "img" / "a.png", "\x89PNG data");
    auto task = load("tsrfile://localhost/persistent/img/a.png");
    ASSERT_TRUE(task->finished);
    EXPECT_EQ(task->status, 200);
    EXPECT_EQ(task->headers["Content-Type"], "image/png");
    EXPECT_EQ(task->headers["Cache-Control"], "no-cache");
    EXPECT_EQ(task->body, "\x89PNG data");
    // Nine bytes: the single byte 0x89 and the eight characters of "PNG data".
    EXPECT_EQ(task->expectedLength, 9u);
}

TEST_F(URLProtocolTest, AnswersNotFound)
{
    ASSERT_TRUE(plugin());
    // Gives the %2E%2E URL, which decodes to "..", a real file to aim at; otherwise its 404 could
    // simply mean that nothing was there.
    writeFile(dataDirectory() / "secret.txt", "secret");
    for (const char* url : { "tsrfile://localhost/persistent/missing.png", "tsrfile://localhost/nosuch/a.png",
             "tsrfile://localhost/persistent/%2E%2E/secret.txt", "tsrfile://localhost/persistent/" }) {
        SCOPED_TRACE(url);
        auto task = load(url);
        ASSERT_TRUE(task->finished);
        EXPECT_EQ(task->status, 404);
        EXPECT_EQ(task->headers["Cache-Control"], "no-cache");
        // count() looks without inserting, whereas operator[] would add an empty entry.
        EXPECT_EQ(task->headers.count("Content-Type"), 0u);
        EXPECT_TRUE(task->body.empty());
    }
}

TEST_F(URLProtocolTest, StoppedTasksGetNoAnswer)
{
    ASSERT_TRUE(plugin());
    writeFile(documents() / "a.txt", "x");
    auto task = std::make_shared<RecordingSchemeTask>("tsrfile://localhost/persistent/a.txt");
    TSRFilesystemURLProtocol::startLoading(task);
    // Set after the start but before the dispatcher runs, so the stop arrives while the answer is
    // still pending.
    task->stopped = true;
    // No flag will signal the end here, so the test waits a fixed time in which a wrong answer
    // could still arrive.
    testDispatcher().runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(task->status, 0);
    EXPECT_FALSE(task->finished);
}

TEST(URLProtocol, SchemeAndCacheEquivalence)
{
    EXPECT_TRUE(TSRFilesystemURLProtocol::canInitWithRequest(*Url::parse("tsrfile://localhost/persistent/a")));
    EXPECT_FALSE(TSRFilesystemURLProtocol::canInitWithRequest(*Url::parse("file:///a")));
    // The two URLs differ in the case of the scheme alone; the pair below differs in the path.
    EXPECT_TRUE(TSRFilesystemURLProtocol::requestIsCacheEquivalent(*Url::parse("tsrfile://localhost/p/a"),
        *Url::parse("TSRFILE://localhost/p/a")));
    EXPECT_FALSE(TSRFilesystemURLProtocol::requestIsCacheEquivalent(*Url::parse("tsrfile://localhost/p/a"),
        *Url::parse("tsrfile://localhost/p/b")));
}

} // namespace
