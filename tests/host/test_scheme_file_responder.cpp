/*
 * Drives the file responder directly, without a web view, on temporary files and a task that
 * records the answer. Two tests call answer() and then read the status, headers, body and call
 * counts off the task. The other two check the path functions by themselves: one turns a prefixed
 * path into an absolute file path or nothing, the other says whether a decoded path is refused.
 */
#include "HostTestSupport.h"

#include "RecordingSchemeTask.h"
#include "host/TSRSchemeFileResponder.h"

namespace tsr::testing {
namespace {

using Ranges = TSRSchemeFileResponder::Ranges;

TEST(SchemeFileResponderTest, RangesAreHonouredOnlyWhereAsked)
{
    TempDirectory files;
    files.write("a.mp3", "0123456789");
    files.write("a.css", "0123456789");
    const std::map<std::string, std::string> twoHeaders { { "Content-Type", "text/css" }, { "Cache-Control", "no-cache" } };
    struct Case {
        std::string file;
        Ranges ranges;
        int status;
        std::string body;
    };
    const std::vector<Case> cases {
        // The app scheme ignores ranges: media get a plain response, the rest a 200.
        { "a.mp3", Ranges::Ignored, 0, "0123456789" },
        { "a.css", Ranges::Ignored, 200, "0123456789" },
        { "a.mp3", Ranges::Honoured, 206, "2345" },
        { "a.css", Ranges::Honoured, 206, "2345" },
        { "missing.css", Ranges::Ignored, 404, "" },
        { "missing.css", Ranges::Honoured, 404, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + (c.ranges == Ranges::Honoured ? " honoured" : " ignored"));
        const std::string extension = c.file.substr(c.file.rfind('.') + 1);
        // Each case sends the same range. Both ends of bytes=2-5 count, so an honoured range gives
        // the four bytes "2345" of the ten, with status 206.
        auto task = std::make_shared<RecordingSchemeTask>("app://localhost/" + c.file,
            std::map<std::string, std::string> { { "Range", "bytes=2-5" } });
        TSRSchemeFileResponder::answer(task, files.path() / c.file, extension, c.ranges);
        EXPECT_EQ(task->responses, 1);
        EXPECT_EQ(task->finishes, 1);
        EXPECT_EQ(task->status, c.status);
        EXPECT_EQ(task->body, c.body);
        // Map equality also fails on an additional header, so 200 and 404 carry exactly these two.
        // The 206 and the plain media response (status 0) are left out of this comparison.
        if (c.status == 200 || c.status == 404) {
            EXPECT_EQ(task->headers, twoHeaders);
        }
    }
}

TEST(SchemeFileResponderTest, TheContentTypeFollowsTheRequestNotTheFile)
{
    TempDirectory files;
    files.write("index.html", "<p>start</p>");
    auto task = std::make_shared<RecordingSchemeTask>("app://localhost/route");
    // The extension is an argument of its own and is empty here, because /route has none; an empty
    // extension gives text/html.
    TSRSchemeFileResponder::answer(task, files.path() / "index.html", "", Ranges::Ignored);
    EXPECT_EQ(task->status, 200);
    EXPECT_EQ(task->contentType, "text/html");
    EXPECT_EQ(task->body, "<p>start</p>");
}

TEST(SchemeFileResponderTest, AbsoluteFilePaths)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases {
        { "/_app_file_/tmp/x.jpg", "/tmp/x.jpg" },
        // Every occurrence of the prefix goes, not only the first.
        { "/_app_file_/a/_app_file_/b.txt", "/a/b.txt" },
        { "/x/_app_file_/tmp/x.jpg", std::nullopt },
        { "/_app_filex/tmp", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [path, file] : cases)
        EXPECT_EQ(TSRSchemeFileResponder::absoluteFilePath(path), file) << path;
}

// The one check both engines' handlers make on a decoded path.
TEST(SchemeFileResponderTest, RefusedPaths)
{
    // A path is refused when a whole segment is "..", so "/a..b/c..d.js" and "/.../z.js" pass. An
    // embedded NUL refuses as well; its case passes the length 7, because a string built from the
    // bare literal would stop after "/x".
    const std::pair<std::string, bool> cases[] = {
        { "/a/b.css", false },
        { "/a..b/c..d.js", false },
        { "/..x/y.js", false },
        { "/.../z.js", false },
        { "", false },
        { "/..", true },
        { "..", true },
        { "/sub/../../Info.plist", true },
        { "/a/..", true },
        { "/_app_file_/tmp/../etc/passwd", true },
        { std::string("/x\0.css", 7), true },
    };
    for (const auto& [path, refused] : cases)
        EXPECT_EQ(TSRSchemeFileResponder::isRefusedPath(path), refused) << path;
}

} // namespace
} // namespace tsr::testing
