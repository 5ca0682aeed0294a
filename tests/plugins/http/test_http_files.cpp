// Uploads of files from disk and downloads to files, against a loopback server.
#include "HttpPluginHarness.h"
#include "LoopbackServer.h"

#include "base/Base64.h"
#include "core/TSRPluginResult.h"
#include "plugins/file/TSRFile.h"
#include "plugins/http/NetworkActivityIndicator.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace tsr;
using namespace tsr::testing;
using namespace std::chrono_literals;

namespace {

constexpr int OK = TSRCommandStatus_OK;
constexpr int ERROR = TSRCommandStatus_ERROR;

// A file that cannot be opened gives an empty string rather than an error, so comparing the result
// with non-empty contents also fails when the file is missing. Binary mode keeps the bytes as they
// are stored.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds the body that the downloaded file is compared with: byte i holds i % 251, so the values
// run from 0 to 250 and byte 251 is 0 again. Because 251 divides no power of two, a lost or
// repeated block of, say, 16384 bytes would shift the pattern and show up in the comparison.
std::string expectedDownload(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// Every file below the directory (temporary files of a download would show up here).
std::vector<std::string> filesBelow(const std::filesystem::path& directory)
{
    std::vector<std::string> names;
    std::error_code error;
    // The error_code forms end the walk with the names found so far instead of throwing, so a
    // directory that does not exist reads as an empty list. Directories are listed along with
    // files, which is how the tests notice folders that a failed download left behind.
    for (std::filesystem::recursive_directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
        names.push_back(std::filesystem::relative(it->path(), directory).string());
    // Directory iteration promises no order; sorting makes the result comparable with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// True once body bytes are arriving in a download's temporary file below the directory.
bool receivingDownload(const std::filesystem::path& directory)
{
    // The name alone is not enough: a temporary file exists before the first body byte arrives.
    // Tests poll this so that an abort or a dispose meets a transfer that is already writing, and
    // the check for leftovers afterwards means something.
    for (const auto& name : filesBelow(directory)) {
        std::error_code error;
        if (name.find(".download-") != std::string::npos && std::filesystem::file_size(directory / name, error) > 0)
            return true;
    }
    return false;
}

// Gives each test its own directory tree, loopback server and plugin harness. The constructor
// points the XDG variables into that tree before it makes the harness, and the destructor takes
// the harness down before it removes the tree.
class HttpFilesTest : public ::testing::Test {
protected:
    HttpFilesTest()
    {
        static int counter = 0;
        // The process id keeps test programs running side by side apart, and the counter separates
        // the tests within one process: the first test of process 4711 works below
        // tsr-http-files-4711-1.
        root = std::filesystem::temp_directory_path() / ("tsr-http-files-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(root / "work");
        // The file plugin keeps its directories under the XDG locations.
        for (const char* name : { "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR" })
            ::setenv(name, (root / "xdg" / name).c_str(), 1);
        server.installStandardRoutes();
        server.start();
        // This comes after the environment is set, because a file plugin made earlier could settle
        // on the user's real folders. Downloads through this harness report a file entry, which
        // those through a default-made harness do not.
        harness = std::make_unique<HttpPluginHarness>(std::filesystem::path(), true);
    }
    ~HttpFilesTest() override
    {
        // The harness goes first so that no running download can still write below the root while
        // it is being removed. The error_code form of the removal keeps a failure from throwing
        // out of the destructor.
        harness.reset();
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }

    std::filesystem::path work() const { return root / "work"; }

    // A route that sends `chunkSize` bytes every few milliseconds until the server stops.
    void serveEndlessly(const std::string& path, std::size_t chunkSize)
    {
        server.server().Get(path, [this, chunkSize](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream", [this, chunkSize](size_t, httplib::DataSink& sink) {
                // The pause bounds the rate: chunks of 16384 bytes every 5 ms come to at most
                // about 3.3 MB per second, so the file stays small while a test waits for the
                // first bytes.
                std::this_thread::sleep_for(5ms);
                const std::string chunk(chunkSize, 'z');
                // Returning false ends the response. That happens when the server is stopping,
                // which is checked before anything is written, or when the write fails because the
                // client has gone; without the first check a connected client could keep this
                // handler running for good.
                return !server.stopping && sink.write(chunk.data(), chunk.size());
            });
        });
    }

    static Value downloadArgs(const std::string& url, const std::string& path, double requestId, double timeout = 20)
    {
        // The order is URL, headers, target path, connect timeout, read timeout, redirect flag and
        // request id; one value serves for both timeouts. The id is passed as a double while the
        // abort test names it with the integer 5, and the two must mean the same request.
        return Value::array({ url, Value::object(), path, timeout, timeout, true, requestId });
    }
    static Value uploadArgs(const std::string& url, Value files, Value names, double requestId)
    {
        // Files and form field names belong together by index. Unlike a download, an upload has a
        // response type in front of the id.
        return Value::array({ url, Value::object(), std::move(files), std::move(names), 10, 10, true, "text", requestId });
    }

    std::filesystem::path root;
    LoopbackServer server;
    // Declared after the server, so it is also destroyed before it if the destructor's body has
    // not already reset it.
    std::unique_ptr<HttpPluginHarness> harness;
};

} // namespace

TEST_F(HttpFilesTest, UploadsSeveralFiles)
{
    // Each stream is a temporary that is flushed and closed at the end of its statement, so the
    // files are complete before the upload reads them.
    std::ofstream(work() / "a.txt") << "alpha";
    std::ofstream(work() / "b.json") << "{\"b\":2}";
    // The explicit length is needed because the contents begin with a zero byte; taken as a C
    // string they would be empty.
    std::ofstream(work() / "c.qqunknown") << std::string("\0\1\2", 3);
    const Value files = { "file://" + (work() / "a.txt").string(), "file://" + (work() / "b.json").string(),
        "file://" + (work() / "c.qqunknown").string() };
    const auto result = harness->run("uploadFiles", uploadArgs(server.url("/upload"), files, { "first", "second", "third" }, 1));
    ASSERT_EQ(result.status, OK) << result.message.dump();
    EXPECT_EQ(result.message["status"], 200);
    // The answer arrives as text in "data", and that text is itself JSON, hence the second parse.
    const Value received = Value::parse(result.message["data"].get<std::string>())["files"];
    ASSERT_EQ(received.size(), 3u) << received.dump();
    // Looking the parts up by field name keeps the checks independent of the order in which the
    // server lists them.
    std::map<std::string, Value> byName;
    for (const auto& file : received)
        byName[file["name"]] = file;
    EXPECT_EQ(byName["first"]["filename"], "a.txt");
    EXPECT_EQ(byName["first"]["type"], "text/plain");
    EXPECT_EQ(byName["first"]["content"], base64::encode(std::string("alpha")));
    EXPECT_EQ(byName["second"]["filename"], "b.json");
    EXPECT_EQ(byName["second"]["type"], "application/json");
    // An extension with no known type falls back to the general binary type.
    EXPECT_EQ(byName["third"]["type"], "application/octet-stream");
    EXPECT_EQ(byName["third"]["content"], base64::encode(std::string("\0\1\2", 3)));
    EXPECT_EQ(harness->plugin().trackedRequestCount(), 0u);
}

TEST_F(HttpFilesTest, UploadWithAFileThatCannotBeAdded)
{
    std::ofstream(work() / "ok.txt") << "fine";
    const Value files = { "file://" + (work() / "ok.txt").string(), "file://" + (work() / "missing.txt").string(), "relative/path.txt" };
    const auto callback = harness->call("uploadFiles", uploadArgs(server.url("/upload"), files, { "ok", "missing", "relative" }, 1));
    // One call gives two results here. Two of the three files cannot be added, the missing one and
    // the one with a relative path, yet the failure is reported once, followed by the answer to
    // the request.
    const auto results = harness->waitFor(callback, 2);
    ASSERT_EQ(results.size(), 2u);
    // First the failure of the body, then the request that went out with the parts that
    // could be added.
    EXPECT_EQ(results[0].status, ERROR);
    EXPECT_EQ(results[0].message, Value({ { "status", 500 }, { "error", "Could not add file to post body." } }));
    EXPECT_EQ(results[1].status, OK);
    const Value received = Value::parse(results[1].message["data"].get<std::string>())["files"];
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["name"], "ok");
}

TEST_F(HttpFilesTest, UploadWithoutANameForEveryFileIsAnException)
{
    std::ofstream(work() / "a.txt") << "alpha";
    const Value files = { "file://" + (work() / "a.txt").string(), "file://" + (work() / "a.txt").string() };
    const auto callback = harness->call("uploadFiles", uploadArgs(server.url("/upload"), files, { "only" }, 1));
    // Asks for two results although one is expected: the wait then runs for its full 500 ms, which
    // gives a wrongly sent second result time to appear.
    const auto results = harness->waitFor(callback, 2, 500ms);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, ERROR);
    EXPECT_EQ(results[0].message, Value({ { "status", -1 }, { "error", { { "reason", "Every file needs a form field name." } } } }));
    EXPECT_EQ(server.requestCount(), 0);
    // The exception path must also undo the bookkeeping: no request stays tracked and the activity
    // count is back at zero.
    EXPECT_EQ(harness->plugin().trackedRequestCount(), 0u);
    EXPECT_EQ(NetworkActivityIndicator::shared().count(), 0);
}

TEST_F(HttpFilesTest, DownloadsIntoMissingDirectoriesWithAFileEntry)
{
    const auto target = work() / "deep" / "er" / "data.bin";
    // The target is given as a file URL here, while other tests pass a plain path; both forms must
    // work.
    const auto result = harness->run("downloadFile", downloadArgs(server.url("/download?size=300000"), "file://" + target.string(), 1));
    ASSERT_EQ(result.status, OK) << result.message.dump();
    EXPECT_EQ(result.message["status"], 200);
    EXPECT_EQ(result.message["url"], server.url("/download?size=300000"));
    EXPECT_EQ(result.message["headers"]["content-length"], "300000");
    // The body goes to the file only and is not repeated in the message.
    EXPECT_FALSE(result.message.contains("data"));
    EXPECT_EQ(readFile(target), expectedDownload(300000));
    // The exact list shows that the missing directories were made and that no temporary file
    // remains beside the result.
    EXPECT_EQ(filesBelow(work()), (std::vector<std::string> { "deep", "deep/er", "deep/er/data.bin" }));

    const Value& file = result.message["file"];
    EXPECT_EQ(file["isFile"], true);
    EXPECT_EQ(file["isDirectory"], false);
    EXPECT_EQ(file["name"], "data.bin");
    EXPECT_EQ(file["nativeURL"], "file://" + target.string());
    EXPECT_NE(file["fullPath"].get<std::string>().find("/deep/er/data.bin"), std::string::npos) << file.dump();
}

TEST_F(HttpFilesTest, DownloadReplacesAnExistingFileOnlyWhenComplete)
{
    const auto target = work() / "keep.txt";
    std::ofstream(target) << "old contents";
    const auto failed = harness->run("downloadFile", downloadArgs(server.url("/status/404"), target.string(), 1));
    EXPECT_EQ(failed.status, ERROR);
    EXPECT_EQ(failed.message["status"], 404);
    EXPECT_EQ(failed.message["error"], "There was an error downloading the file");
    // The error response has a body of its own, which must not end up in the target.
    EXPECT_EQ(readFile(target), "old contents");

    const auto replaced = harness->run("downloadFile", downloadArgs(server.url("/text"), target.string(), 2));
    ASSERT_EQ(replaced.status, OK);
    EXPECT_EQ(readFile(target), "hello");
    EXPECT_EQ(filesBelow(work()), (std::vector<std::string> { "keep.txt" }));
}

TEST_F(HttpFilesTest, FailedDownloadLeavesNoFileAndNoDirectories)
{
    const auto target = work() / "new" / "dir" / "x.bin";
    const auto failed = harness->run("downloadFile", downloadArgs(server.url("/status/500"), target.string(), 1));
    EXPECT_EQ(failed.status, ERROR);
    EXPECT_EQ(failed.message["status"], 500);
    EXPECT_EQ(failed.message["error"], "There was an error downloading the file");
    EXPECT_TRUE(failed.message.contains("headers"));
    // Neither a temporary file nor the directories "new" and "new/dir" may remain, so the list has
    // to be empty and not merely free of x.bin.
    EXPECT_TRUE(filesBelow(work()).empty()) << ::testing::PrintToString(filesBelow(work()));
}

TEST_F(HttpFilesTest, AbortedDownloadLeavesNothing)
{
    serveEndlessly("/endless", 16384);
    const auto target = work() / "partial" / "big.bin";
    const auto callback = harness->call("downloadFile", downloadArgs(server.url("/endless"), target.string(), 5));
    // Aborting before any bytes arrive would prove little; waiting makes sure that there is a
    // partly written file to remove.
    ASSERT_TRUE(httpTestDispatcher().runUntil([&] { return receivingDownload(work()); }, 10s));
    // The abort call has its own answer, and the download's callback separately receives the -8
    // failure checked below.
    EXPECT_EQ(harness->run("abort", Value::array({ 5 })).message, Value({ { "aborted", true } }));
    const auto results = harness->waitFor(callback);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, ERROR);
    EXPECT_EQ(results[0].message["status"], -8);
    EXPECT_EQ(results[0].message["error"], "There was an error downloading the file");
    EXPECT_TRUE(filesBelow(work()).empty()) << ::testing::PrintToString(filesBelow(work()));
    EXPECT_EQ(NetworkActivityIndicator::shared().count(), 0);
}

TEST_F(HttpFilesTest, DownloadFileErrors)
{
    // A file where a directory should be.
    std::ofstream(work() / "blocker") << "x";
    const auto noDirectory = harness->run("downloadFile", downloadArgs(server.url("/text"), (work() / "blocker" / "f.txt").string(), 1));
    EXPECT_EQ(noDirectory.status, ERROR);
    EXPECT_EQ(noDirectory.message["status"], 500);
    const std::string error = noDirectory.message["error"];
    // A search backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(error.rfind("Could not create path to save downloaded file: ", 0), 0u) << error;

    // A directory where the file should be.
    std::filesystem::create_directories(work() / "occupied");
    const auto occupied = harness->run("downloadFile", downloadArgs(server.url("/text"), (work() / "occupied").string(), 2));
    EXPECT_EQ(occupied.status, ERROR);
    EXPECT_EQ(occupied.message, Value({ { "status", 500 }, { "error", "Could not write the data to the given filePath." } }));
    // The directory in the way is still there and still empty, and no temporary file was left next
    // to it.
    EXPECT_EQ(filesBelow(work()), (std::vector<std::string> { "blocker", "occupied" }));
}

// A link that another program left in one of the file plugin's folders does not lead a
// download or an upload out of that folder; links that stay inside it keep working, and paths
// outside the folders are used as they are.
TEST_F(HttpFilesTest, DownloadsAndUploadsStayBeneathTheFilePluginsFolders)
{
    auto file = std::dynamic_pointer_cast<TSRFile>(harness->host().registry().getCommandInstance("File"));
    ASSERT_TRUE(file);
    const std::filesystem::path documents = file->rootDocsPath();
    const auto outside = work() / "outside";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(documents / "album");
    std::ofstream(outside / "secret.txt") << "secret";
    std::filesystem::create_directory_symlink(outside, documents / "out");
    // The link's text is relative, so it resolves against the folder that holds the link and stays
    // inside it, whereas "out" holds a path that leads elsewhere.
    std::filesystem::create_directory_symlink("album", documents / "inside");

    const auto refused = harness->run("downloadFile", downloadArgs(server.url("/text"), "file://" + (documents / "out/new.txt").string(), 1));
    EXPECT_EQ(refused.status, ERROR);
    EXPECT_EQ(refused.message, Value({ { "status", 500 },
        { "error", "Could not create path to save downloaded file: The path leads out of its folder through a symbolic link" } }));
    // This time the file behind the link already exists and the path is a plain one; the refusal
    // must not depend on either.
    const auto overwrite = harness->run("downloadFile", downloadArgs(server.url("/text"), (documents / "out/secret.txt").string(), 2));
    EXPECT_EQ(overwrite.status, ERROR);
    EXPECT_EQ(filesBelow(outside), std::vector<std::string> { "secret.txt" });
    EXPECT_EQ(readFile(outside / "secret.txt"), "secret");

    const auto inside = harness->run("downloadFile", downloadArgs(server.url("/text"), (documents / "inside/new/a.txt").string(), 3));
    ASSERT_EQ(inside.status, OK) << inside.message.dump();
    EXPECT_EQ(readFile(documents / "album/new/a.txt"), "hello");
    // The reported path keeps the link's name, although the bytes were written to album/new/a.txt.
    EXPECT_EQ(inside.message["file"]["fullPath"], "/inside/new/a.txt");
    // The same directory that was refused through the link is accepted when it is named directly.
    const auto elsewhere = harness->run("downloadFile", downloadArgs(server.url("/text"), (outside / "b.txt").string(), 4));
    EXPECT_EQ(elsewhere.status, OK) << elsewhere.message.dump();
    EXPECT_EQ(readFile(outside / "b.txt"), "hello");

    const Value files = { "file://" + (documents / "out/secret.txt").string(), "file://" + (documents / "inside/new/a.txt").string() };
    const auto callback = harness->call("uploadFiles", uploadArgs(server.url("/upload"), files, { "secret", "inside" }, 5));
    const auto results = harness->waitFor(callback, 2);
    ASSERT_EQ(results.size(), 2u);
    // The file behind the outward link exists and could be read, but it is treated like a file
    // that cannot be added; the other one is still sent.
    EXPECT_EQ(results[0].message, Value({ { "status", 500 }, { "error", "Could not add file to post body." } }));
    ASSERT_EQ(results[1].status, OK);
    const Value received = Value::parse(results[1].message["data"].get<std::string>())["files"];
    ASSERT_EQ(received.size(), 1u) << received.dump();
    EXPECT_EQ(received[0]["name"], "inside");
    EXPECT_EQ(received[0]["filename"], "a.txt");
    EXPECT_EQ(received[0]["content"], base64::encode(std::string("hello")));
}

// The backup exclusion (an extended attribute) and the permission bits belong to the file,
// not to its contents: a download that replaces the file keeps them.
TEST_F(HttpFilesTest, ADownloadOverAFileKeepsItsAttributes)
{
    const auto target = work() / "kept.txt";
    std::ofstream(target) << "old contents";
    // The length 5 covers "false" without its terminating zero. A file system that refuses the
    // attribute cannot show whether it survives, so the test is skipped there.
    if (::setxattr(target.c_str(), "user.xdg.robots.backup", "false", 5, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user extended attributes";
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto result = harness->run("downloadFile", downloadArgs(server.url("/text"), target.string(), 1));
    ASSERT_EQ(result.status, OK) << result.message.dump();
    EXPECT_EQ(readFile(target), "hello");
    // Zero-filled, because the attribute is stored without a terminator and the buffer is read as
    // a C string below.
    char value[16] = {};
    EXPECT_EQ(::getxattr(target.c_str(), "user.xdg.robots.backup", value, sizeof value), 5);
    EXPECT_EQ(std::string(value), "false");
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(HttpFilesTest, DownloadWithoutFilePluginStillSavesTheFile)
{
    HttpPluginHarness bare;
    const auto target = work() / "bare.txt";
    const auto result = bare.run("downloadFile", downloadArgs(server.url("/text"), target.string(), 1));
    ASSERT_EQ(result.status, OK);
    // The file entry is left out of the result instead of turning the finished download into a
    // failure.
    EXPECT_FALSE(result.message.contains("file"));
    EXPECT_EQ(readFile(target), "hello");
}

TEST_F(HttpFilesTest, DisposingThePluginDropsRunningRequests)
{
    serveEndlessly("/trickle", 4096);
    const auto target = work() / "fresh" / "dropped.bin";
    harness->call("downloadFile", downloadArgs(server.url("/trickle"), target.string(), 1));
    harness->call("get", HttpPluginHarness::getArgs(server.url("/slow?ms=5000"), 2));
    ASSERT_TRUE(httpTestDispatcher().runUntil([&] { return receivingDownload(work()); }, 10s));
    // One for the download and one for the slow request, whose 5000 ms delay keeps it open while
    // the download gets going.
    EXPECT_EQ(NetworkActivityIndicator::shared().count(), 2);
    harness->plugin().dispose();
    // Runs the loop after the dispose so that a late completion, if one were still queued, would
    // act before the checks.
    httpTestDispatcher().runFor(100ms);
    EXPECT_TRUE(filesBelow(work()).empty()) << ::testing::PrintToString(filesBelow(work()));
    EXPECT_EQ(NetworkActivityIndicator::shared().count(), 0);
    EXPECT_EQ(harness->plugin().trackedRequestCount(), 0u);
}
