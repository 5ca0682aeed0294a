/*
 * Serves requests through the running engine: the fixture fills a bundle, starts the host with the
 * scheme "app", and hands fake tasks to the web view's delegate just as a web view would. The
 * handler answers on the task itself, so the tests read responses, body and finish count from it
 * right after the call. The later tests put a plugin in front of the handler, and check that
 * serving a request leaves no reference that outlives the controller.
 */
#include "HostTestSupport.h"

#include "host/TSRURLSchemeHandler.h"
#include "platform/testing/FakeSchemeTask.h"

namespace tsr::testing {
namespace {

// The bundle and its configuration have to be on disk before start(), which reads them and chooses
// scheme mode from the "scheme" preference.
class SchemeHandlerTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        bundleDir.write("www/index.html", "<p>start page</p>");
        bundleDir.write("www/css/app.css", "body { color: red }");
        // The upper-case extension makes the media test depend on a lookup that ignores case; the
        // 1000 bytes give it a length to compare.
        bundleDir.write("www/media/clip.MP4", std::string(1000, 'v'));
        bundleDir.write("www/data/blob.zzqq", "?");
        writeConfig({ { "scheme", "app" } });
        start();
    }

    // Returns the task after the delegate has seen it, with no dispatcher run in between. The URL
    // is dereferenced unchecked, so it must parse.
    std::shared_ptr<FakeSchemeTask> request(const std::string& url)
    {
        auto task = std::make_shared<FakeSchemeTask>(*Url::parse(url));
        webView().delegate()->startSchemeTask(webView(), task);
        return task;
    }
};

TEST_F(SchemeHandlerTest, PathsWithoutExtensionGetTheStartPage)
{
    // An empty path, the root and a route that exists nowhere on disk all get index.html with 200.
    // This lets a page handle its own routes after a reload.
    for (const std::string url : { "app://localhost", "app://localhost/", "app://localhost/settings/profile" }) {
        SCOPED_TRACE(url);
        auto task = request(url);
        ASSERT_EQ(task->responses().size(), 1u);
        EXPECT_EQ(task->responses()[0].status, 200);
        EXPECT_EQ(task->responses()[0].contentType, "text/html");
        EXPECT_EQ(task->bodyText(), "<p>start page</p>");
        EXPECT_EQ(task->finishCount(), 1);
    }
}

TEST_F(SchemeHandlerTest, FilesAnswerWithTypeAndNoCache)
{
    auto task = request("app://localhost/css/app.css");
    ASSERT_EQ(task->responses().size(), 1u);
    const auto& response = task->responses()[0];
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.contentType, "text/css");
    EXPECT_EQ(response.headers,
        (std::map<std::string, std::string> { { "Content-Type", "text/css" }, { "Cache-Control", "no-cache" } }));
    EXPECT_EQ(task->bodyText(), "body { color: red }");
    // The whole file arrives in a single data call, followed by one finish.
    EXPECT_EQ(task->dataCalls(), 1);
    EXPECT_EQ(task->finishCount(), 1);
}

TEST_F(SchemeHandlerTest, MissingFileIs404WithItsType)
{
    auto task = request("app://localhost/css/missing.css");
    ASSERT_EQ(task->responses().size(), 1u);
    EXPECT_EQ(task->responses()[0].status, 404);
    EXPECT_EQ(task->responses()[0].contentType, "text/css");
    EXPECT_EQ(task->responses()[0].headers.at("Cache-Control"), "no-cache");
    EXPECT_TRUE(task->body().empty());
    EXPECT_EQ(task->finishCount(), 1);
    // A missing file is a completed response with status 404, not a failed task, so the page sees
    // an HTTP status.
    EXPECT_FALSE(task->error());
}

TEST_F(SchemeHandlerTest, AbsoluteFilePrefixReadsAnyFile)
{
    bundleDir.write("tmp/photo.txt", "outside the web folder");
    // The canonical path is absolute and starts with a slash, so joining it to "_app_file_" yields
    // "/_app_file_/...". It also resolves links in the temporary folder's own path.
    const auto file = std::filesystem::canonical(bundleDir.path() / "tmp" / "photo.txt");
    auto task = request("app://localhost/_app_file_" + file.string());
    ASSERT_EQ(task->responses().size(), 1u);
    EXPECT_EQ(task->responses()[0].status, 200);
    EXPECT_EQ(task->responses()[0].contentType, "text/plain");
    EXPECT_EQ(task->bodyText(), "outside the web folder");
}

// No spelling of ".." in a path reaches above the web folder, as the alternate engine's
// handler refuses them too. Links that the web folder holds are the application's own (a
// bundle may share page modules with a link out of its folder) and are followed.
TEST_F(SchemeHandlerTest, DotDotInAnySpellingIsRefusedAndTheFoldersOwnLinksAreFollowed)
{
    const auto folder = www();
    // The folder exists so that "/sub/.." would resolve on disk. Likewise shared/module.css is
    // really there two levels up from it, so its 404 comes from the refusal and not from a missing
    // file.
    std::filesystem::create_directories(folder / "sub");
    bundleDir.write("shared/module.css", "shared");
    bundleDir.write("www/a..b.css", "dots");
    std::filesystem::create_directory_symlink("css", folder / "styles");
    std::filesystem::create_directory_symlink("../shared", folder / "shared");
    struct Case {
        std::string path;
        // The body answered; nothing means 404.
        std::optional<std::string> body;
    };
    // The check works on the decoded path, so %2e and %2F in either letter case count as dots and
    // slashes. "/css/..%2Fcss%2Fapp.css" would end inside the web folder and is refused all the
    // same, while "/a..b.css" has no ".." segment and is served.
    const Case cases[] = {
        { "/sub/..%2F..%2FInfo.plist", std::nullopt },
        { "/sub/%2e%2e/%2e%2e/Info.plist", std::nullopt },
        { "/sub/%2E%2E%2F%2E%2E%2FInfo.plist", std::nullopt },
        { "/sub/..%2F..%2Fshared/module.css", std::nullopt },
        { "/css/..%2Fcss%2Fapp.css", std::nullopt },
        { "/_app_file_" + folder.string() + "/%2e%2e/shared/module.css", std::nullopt },
        { "/sub/%2e%2e", std::nullopt },
        { "/a..b.css", "dots" },
        { "/styles/app.css", "body { color: red }" },
        { "/shared/module.css", "shared" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto task = request("app://localhost" + c.path);
        ASSERT_EQ(task->responses().size(), 1u);
        EXPECT_EQ(task->responses()[0].status, c.body ? 200 : 404);
        EXPECT_EQ(task->bodyText(), c.body.value_or(""));
    }
}

TEST_F(SchemeHandlerTest, MediaGetsPlainResponseWithLength)
{
    auto task = request("app://localhost/media/clip.MP4");
    ASSERT_EQ(task->responses().size(), 1u);
    const auto& response = task->responses()[0];
    // Status 0 with no headers marks a response that is not an HTTP one; the length and the type
    // are then what describes the media.
    EXPECT_EQ(response.status, 0);
    EXPECT_TRUE(response.headers.empty());
    EXPECT_EQ(response.expectedLength, 1000u);
    EXPECT_EQ(response.contentType, "video/mp4");
    EXPECT_EQ(task->body().size(), 1000u);

    // A missing media file is an ordinary 404.
    auto missing = request("app://localhost/media/none.mp3");
    EXPECT_EQ(missing->responses()[0].status, 404);
    EXPECT_EQ(missing->responses()[0].headers.size(), 2u);
}

TEST_F(SchemeHandlerTest, TypesFromExtensions)
{
    EXPECT_EQ(TSRURLSchemeHandler::getMimeType(""), "text/html");
    EXPECT_EQ(TSRURLSchemeHandler::getMimeType("json"), "application/json");
    EXPECT_EQ(TSRURLSchemeHandler::getMimeType("png"), "image/png");
    EXPECT_EQ(TSRURLSchemeHandler::getMimeType("zzqq"), "application/octet-stream");
    // Media is decided by extension without regard to case. A webm file is not in that group, so
    // it is answered like an ordinary file.
    EXPECT_TRUE(TSRURLSchemeHandler::isMediaExtension("FLAC"));
    EXPECT_FALSE(TSRURLSchemeHandler::isMediaExtension("webm"));
    EXPECT_EQ(request("app://localhost/data/blob.zzqq")->responses()[0].contentType, "application/octet-stream");
}

TEST_F(SchemeHandlerTest, OtherSchemeIs404)
{
    // The file index.html exists, so the 404 here is due to the scheme alone.
    auto task = request("other://localhost/index.html");
    ASSERT_EQ(task->responses().size(), 1u);
    EXPECT_EQ(task->responses()[0].status, 404);
    EXPECT_EQ(task->finishCount(), 1);
}

// Takes over paths below /plugin/ and declines the rest, recording what it was offered and what
// was stopped.
class SchemeOverridePlugin : public TSRPlugin, public TSRSchemeTaskHook {
public:
    SchemeOverridePlugin()
        : TSRPlugin({})
    {
    }
    std::string className() const override { return "SchemeOverridePlugin"; }
    bool overrideSchemeTask(const std::shared_ptr<TSRSchemeTask>& task) override
    {
        offered.push_back(task->requestURL().path());
        // rfind with position 0 tests for a prefix: it can match at the start or not at all.
        // Returning true means the plugin now owes the task its answer.
        return task->requestURL().path().rfind("/plugin/", 0) == 0;
    }
    void stopSchemeTask(const std::shared_ptr<TSRSchemeTask>& task) override { stopped.push_back(task); }

    std::vector<std::string> offered;
    std::vector<std::shared_ptr<TSRSchemeTask>> stopped;
};

TEST_F(SchemeHandlerTest, PluginMayTakeTheTaskOver)
{
    auto plugin = std::make_shared<SchemeOverridePlugin>();
    controller->registry().registerPluginWithPluginName(plugin, "SchemeOverride");

    auto taken = request("app://localhost/plugin/thing.json");
    // The plugin has accepted the task and answered nothing, so an untouched task proves that the
    // handler kept out of it.
    EXPECT_TRUE(taken->responses().empty());
    EXPECT_EQ(taken->finishCount(), 0);
    // A stop goes to the plugin that took the task, with the same task object, so the plugin can
    // match it to its own work.
    webView().delegate()->stopSchemeTask(webView(), taken);
    ASSERT_EQ(plugin->stopped.size(), 1u);
    EXPECT_EQ(plugin->stopped[0], taken);

    auto declined = request("app://localhost/css/app.css");
    EXPECT_EQ(declined->responses().size(), 1u);
    // The second path is listed too: the plugin is offered a request before the handler answers
    // it, and declining leads to the normal answer.
    EXPECT_EQ(plugin->offered, (std::vector<std::string> { "/plugin/thing.json", "/css/app.css" }));
}

TEST_F(SchemeHandlerTest, TheControllerAndItsEngineGoAwayAfterServingRequests)
{
    // The handler remembers the last plugin it offered a request to; that must not keep the
    // engine (itself a plugin, and the handler's owner) and the controller alive.
    request("app://localhost/css/app.css");
    // Weak pointers observe without prolonging a life. The engine's comes from a temporary shared
    // pointer, so after reset() no reference of this test's own is left.
    std::weak_ptr<TSRViewController> weakController = controller;
    std::weak_ptr<TSRWebViewEngineProtocol> weakEngine = controller->webViewEngine();
    ASSERT_FALSE(weakEngine.expired());
    controller->tearDown();
    controller.reset();
    EXPECT_TRUE(weakEngine.expired());
    EXPECT_TRUE(weakController.expired());
}

} // namespace
} // namespace tsr::testing
