/*
 * Checks how the asset handler turns a page URL into a file and an answer: status, content type,
 * headers, length and body. Most tests send a recording task through the fixture's answer(), which
 * starts the handler and reads the result straight after, so the handler has to answer before its
 * start call returns. Other tests call the handler's static path and type functions directly.
 * Files come from temporary folders, and a test adds any extra ones before the request that needs
 * them.
 */
#include "AssetFolders.h"
#include "ByteRangeCases.h"
#include "RecordingSchemeTask.h"

#include "host/alt-engine/LUXAssetHandler.h"

namespace tsr::testing {
namespace {

// Gives each test its own handler over the www folder. The answer() helper also checks that a
// request got exactly one response and one finish and no failure, which holds for a 404 as well: a
// missing file is a completed answer, not an error.
class AssetHandlerTest : public AssetFoldersTest {
protected:
    std::shared_ptr<RecordingSchemeTask> answer(const std::string& url, std::map<std::string, std::string> headers = {})
    {
        auto task = std::make_shared<RecordingSchemeTask>(url, std::move(headers));
        handler.startURLSchemeTask(task);
        EXPECT_EQ(task->responses, 1) << url;
        EXPECT_EQ(task->finishes, 1) << url;
        EXPECT_EQ(task->failures, 0) << url;
        return task;
    }

    // Serves the www folder under the scheme "lumen". A test may repoint it, since the next test
    // builds a new one.
    LUXAssetHandler handler { www(), "lumen" };
};

TEST_F(AssetHandlerTest, AnswersFromTheBaseDirectoryWithIndexFallback)
{
    // An absolute path, so it already starts with the slash that must follow "_app_file_" in the
    // URLs below.
    const std::string native = (files.path() / "native" / "x.jpg").string();
    struct Case {
        std::string url;
        int status;
        std::string contentType;
        std::string body;
    };
    // The last segment's extension decides the outcome. "/home" has none and gets the root index
    // page with 200, while "/missing.css" has one and gets a 404 that still carries the type for
    // css.
    const std::vector<Case> cases {
        { "lumen://localhost/", 200, "text/html", "<p>root</p>" },
        { "lumen://localhost", 200, "text/html", "<p>root</p>" },
        { "lumen://localhost/home", 200, "text/html", "<p>root</p>" },
        { "lumen://localhost/deep/route/here?x=1#y", 200, "text/html", "<p>root</p>" },
        // Paths without an extension never look inside the named folder.
        { "lumen://localhost/docs/", 200, "text/html", "<p>root</p>" },
        { "lumen://localhost/docs/index.html", 200, "text/html", "<p>docs</p>" },
        { "lumen://localhost/app.js", 200, LUXAssetHandler::getMimeType("js"), "console.log(1);" },
        { "lumen://localhost/missing.css", 404, "text/css", "" },
        { "lumen://localhost/_app_file_" + native, 200, "image/jpeg", "JPEGDATA" },
        { "lumen://localhost/_app_file_" + native + ".gone", 404, LUXAssetHandler::getMimeType("gone"), "" },
        // A directory is not a file.
        { "lumen://localhost/docs.d", 404, LUXAssetHandler::getMimeType("d"), "" },
        // Another scheme names no file at all.
        { "other://localhost/app.js", 404, LUXAssetHandler::getMimeType("js"), "" },
    };
    // Makes docs.d a real folder with an index page inside, so its 404 shows that a folder is not
    // replaced by its index. It must exist before the loop sends the requests.
    files.write("www/docs.d/index.html", "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto task = answer(c.url);
        EXPECT_EQ(task->status, c.status);
        EXPECT_EQ(task->contentType, c.contentType);
        EXPECT_EQ(task->body, c.body);
        // Non-media answers carry exactly the two header fields.
        EXPECT_EQ(task->headers,
            (std::map<std::string, std::string> { { "Content-Type", c.contentType }, { "Cache-Control", "no-cache" } }));
    }
    // The table compares the js type with the function's own result, so this is the one check on
    // what that type is; it accepts any spelling that contains "javascript".
    EXPECT_NE(LUXAssetHandler::getMimeType("js").find("javascript"), std::string::npos);
}

TEST_F(AssetHandlerTest, MediaGetsAPlainResponseWithItsLength)
{
    for (const char* url : { "lumen://localhost/clip.MP4" }) {
        auto task = answer(url);
        // Media found on disk is answered with status 0 and no header fields, unlike the 200 and
        // two fields of other files. The type and length reach the task as separate arguments.
        EXPECT_EQ(task->status, 0);
        EXPECT_TRUE(task->headers.empty());
        EXPECT_EQ(task->expectedLength, 10u);
        EXPECT_EQ(task->contentType, "video/mp4");
        EXPECT_EQ(task->body, "0123456789");
    }
    // A missing media file is an ordinary 404.
    auto missing = answer("lumen://localhost/none.mp3");
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "");
    // An empty media file cannot be mapped; it is read normally and still answered.
    files.write("www/empty.wav", "");
    auto empty = answer("lumen://localhost/empty.wav");
    EXPECT_EQ(empty->status, 0);
    EXPECT_EQ(empty->expectedLength, 0u);
}

TEST_F(AssetHandlerTest, MediaExtensionsIgnoreCase)
{
    for (const char* extension : { "m4v", "MOV", "mp4", "aac", "ac3", "aiff", "au", "FLAC", "m4a", "Mp3", "wav" })
        EXPECT_TRUE(LUXAssetHandler::isMediaExtension(extension)) << extension;
    // The whole extension has to match: "mp" is too short and "mp4x" too long, although both
    // resemble "mp4".
    for (const char* extension : { "", "js", "webm", "ogg", "mp", "mp4x" })
        EXPECT_FALSE(LUXAssetHandler::isMediaExtension(extension)) << extension;
    // No extension means text/html, which fits the index page that such paths are given.
    EXPECT_EQ(LUXAssetHandler::getMimeType(""), "text/html");
    EXPECT_EQ(LUXAssetHandler::getMimeType("zzqqunknownext"), "application/octet-stream");
}

TEST_F(AssetHandlerTest, SetAssetPathSwitchesTheNextRequest)
{
    EXPECT_EQ(answer("lumen://localhost/")->body, "<p>root</p>");
    handler.setAssetPath((files.path() / "other").string());
    EXPECT_EQ(answer("lumen://localhost/")->body, "<p>other</p>");
    // The new folder has no app.js, and the handler does not go back to the previous folder to
    // look for it.
    EXPECT_EQ(answer("lumen://localhost/app.js")->status, 404);

    // Without a base folder even the root path, which otherwise falls back to the index page, has
    // nothing to serve. The task is started by hand because answer() always uses the fixture's
    // handler.
    LUXAssetHandler noBase(std::nullopt, "lumen");
    auto task = std::make_shared<RecordingSchemeTask>("lumen://localhost/");
    noBase.startURLSchemeTask(task);
    EXPECT_EQ(task->status, 404);
}

TEST_F(AssetHandlerTest, RangeRequestsGetThePartAskedFor)
{
    // Sends one Range header and compares the answer with the case. Both ends of a range are
    // included, so "bytes=0-6" of the 15-byte app.js yields the 7 bytes "console" and the field
    // "bytes 0-6/15".
    auto expectPart = [this](const std::string& url, const ByteRangeCase& c) {
        SCOPED_TRACE(url + " " + c.range);
        auto task = answer(url, { { "Range", c.range } });
        EXPECT_EQ(task->status, c.status);
        EXPECT_EQ(task->body, c.body);
        // Indexing the recorded map yields an empty string for a field that was not sent, so a
        // case without a Content-Range expects "".
        EXPECT_EQ(task->headers["Content-Range"], c.contentRange);
        // Length fields are checked for partial answers only, and the length is that of the part,
        // not of the file.
        if (c.status == 206) {
            EXPECT_EQ(task->headers["Content-Length"], std::to_string(c.body.size()));
            EXPECT_EQ(task->headers["Accept-Ranges"], "bytes");
            EXPECT_EQ(task->expectedLength, c.body.size());
        }
    };
    for (const auto& c : tenByteRangeCases())
        expectPart("lumen://localhost/clip.MP4", c);
    // Ranges are not only for media.
    expectPart("lumen://localhost/app.js", { "bytes=0-6", 206, "console", "bytes 0-6/15" });
    // Headers that cannot be honoured as one range get the whole file, as does a missing
    // file its 404.
    for (const char* range : { "bytes=1-2,4-5", "items=0-1", "bytes=5-2", "bytes=x-", "garbage" }) {
        // The values are, in order, two ranges, another unit, an end before its start, a start
        // that is no number and plain text. Each is treated as if no Range had been sent, hence
        // the media status 0.
        SCOPED_TRACE(range);
        auto task = answer("lumen://localhost/clip.MP4", { { "Range", range } });
        EXPECT_EQ(task->status, 0);
        EXPECT_EQ(task->body, "0123456789");
    }
    EXPECT_EQ(answer("lumen://localhost/none.mp4", { { "Range", "bytes=0-1" } })->status, 404);
}

TEST_F(AssetHandlerTest, FilePathsStayInsideTheBaseDirectory)
{
    const std::string base = (files.path() / "www").string();
    struct Case {
        std::string url;
        bool indexFallback;
        // No value means the URL is refused or names no file.
        std::optional<std::string> file;
    };
    // Escapes are decoded before the segments are checked: "%2E%2E%2Fsecret.wav" becomes
    // "../secret.wav" and is refused. Turning on the index fallback must not turn a refusal into
    // the index page, which is why several refused cases set it. The "_app_file_" paths lie
    // outside the base folder but follow the same rule.
    const std::vector<Case> cases {
        { "lumen://localhost/app.js", false, base + "/app.js" },
        { "lumen://localhost/media/a%20b.mp3?x=1#t=2", false, base + "/media/a b.mp3" },
        { "lumen://localhost/", true, base + "/index.html" },
        { "lumen://localhost/", false, std::nullopt },
        { "lumen://localhost/route", true, base + "/index.html" },
        { "lumen://localhost/route", false, std::nullopt },
        { "lumen://localhost/_app_file_/tmp/x.wav", false, "/tmp/x.wav" },
        // Dots inside a name are an ordinary name.
        { "lumen://localhost/a..b.wav", false, base + "/a..b.wav" },
        { "lumen://localhost/..x/y.wav", false, base + "/..x/y.wav" },
        // Every way of writing a ".." segment is refused, escaped or not.
        { "lumen://localhost/../secret.wav", false, std::nullopt },
        { "lumen://localhost/media/../../secret.wav", true, std::nullopt },
        { "lumen://localhost/%2e%2e/secret.wav", false, std::nullopt },
        { "lumen://localhost/%2E%2E%2Fsecret.wav", true, std::nullopt },
        { "lumen://localhost/media/..%2f..%2fsecret.wav", false, std::nullopt },
        { "lumen://localhost/media/%2e%2e", true, std::nullopt },
        { "lumen://localhost/_app_file_/tmp/%2e%2e/etc/x.wav", false, std::nullopt },
        { "lumen://localhost/x%00.wav", false, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // This test creates none of the files named in the table, so a returned path says where a
        // file would be, not that it exists.
        EXPECT_EQ(LUXAssetHandler::filePathFor(base, *Url::parse(c.url), c.indexFallback), c.file);
    }

    // The handler answers a refused path as a missing file.
    files.write("secret.css", "body{}");
    // The file really exists beside www, exactly where the decoded path would lead, so the 404
    // comes from the refusal and not from an absent file.
    auto task = answer("lumen://localhost/%2e%2e%2fsecret.css");
    EXPECT_EQ(task->status, 404);
    EXPECT_EQ(task->body, "");
}

TEST_F(AssetHandlerTest, StopOnlyLogs)
{
    LogCapture log;
    auto task = std::make_shared<RecordingSchemeTask>("lumen://localhost/");
    // The task was never started, and stopping it must not send it a response.
    handler.stopURLSchemeTask(task);
    EXPECT_TRUE(log.contains("stop"));
    EXPECT_EQ(task->responses, 0);
}

} // namespace
} // namespace tsr::testing
