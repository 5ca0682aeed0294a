/*
 * Runs the whole host with the alternate engine on fake views and checks what the engine does from
 * launch to shutdown: origin, start folder, script injection, navigation policy, messages,
 * failures, reloads and preferences. A test writes the bundle files and configuration first, calls
 * start(), then acts through the fake web view or the command queue and reads what the view, the
 * log and the user defaults recorded. Launch settings are read at start, so a later change needs a
 * new launch. Tests that launch more than once tear the controller down in between, while the
 * defaults file and bundle folder stay.
 */
#include "HostTestSupport.h"
#include "LoopbackExchange.h"

#include "base/Paths.h"
#include "base/UserDefaults.h"
#include "core/TSRCommandQueue.h"
#include "core/TSRInvokedUrlCommand.h"
#include "core/TSRURLOpener.h"
#include "host/alt-engine/LUXAssetHandler.h"
#include "host/alt-engine/LUXMediaServer.h"
#include "host/alt-engine/TSRWKWebViewEngine.h"

#include <cstdlib>

namespace tsr::testing {
namespace {

// The versions are parameters because a change in either one makes the engine drop a stored
// snapshot. The identifier has to match the one in snapshot(), and the display name is the title
// expected on the failure alert.
std::string infoPlist(const std::string& versionCode, const std::string& versionName)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>org.example.alt</string>
<key>CFBundleDisplayName</key><string>Alt App</string>
<key>CFBundleVersion</key><string>)"
        + versionCode + R"(</string>
<key>CFBundleShortVersionString</key><string>)"
        + versionName + R"(</string>
</dict></plist>
)";
}

// Collects the URLs handed to the desktop, in order and as text, instead of opening them. A test
// installs it with setShared(), and TearDown() removes it.
class RecordingOpener final : public TSRURLOpener {
public:
    void openURL(const Url& url) override { opened.push_back(url.absoluteString()); }
    std::vector<std::string> opened;
};

// The host on fake views with the alternate engine, its own data directory and user
// defaults, so launches within one test see each other's stored values.
class AltEngineTest : public HostFixture {
protected:
    // The environment and the defaults are redirected here, before a test calls start(), so that a
    // launch reads and writes inside the temporary folder. The previous variable is kept for
    // TearDown().
    void SetUp() override
    {
        HostFixture::SetUp();
        if (const char* previous = std::getenv("XDG_DATA_HOME"))
            m_previousDataHome = previous;
        ::setenv("XDG_DATA_HOME", (dataDir.path() / "data").c_str(), 1);
        bundleDir.write("Info.plist", infoPlist("7", "1.2"));
        resetDefaults();
    }

    // The base class is torn down while the defaults are still installed. The shared pointers are
    // cleared afterwards, before the fixture destroys the defaults object that one of them points
    // to.
    void TearDown() override
    {
        HostFixture::TearDown();
        UserDefaults::setStandard(nullptr);
        TSRURLOpener::setShared(nullptr);
        if (m_previousDataHome)
            ::setenv("XDG_DATA_HOME", m_previousDataHome->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

    // A fresh defaults object over the same file: what a new launch reads.
    void resetDefaults()
    {
        // The assignment destroys the previous object, so the standard pointer has to be set again
        // right after it. A pointer to the old defaults must not be kept across this call.
        defaults = std::make_unique<UserDefaults>(dataDir.path() / "defaults.json");
        UserDefaults::setStandard(defaults.get());
    }

    // Writes a configuration that selects the alternate engine, overriding any engine the caller
    // put in the map. The extra text goes in as further configuration markup, such as a feature
    // element. Call it before start().
    void writeAltConfig(std::map<std::string, std::string> preferences, const std::string& extra = {})
    {
        preferences["TessaraWebViewEngine"] = "TSRWKWebViewEngine";
        writeConfig(preferences, "index.html", extra);
    }

    // Ends the current launch and starts another with the same bundle and defaults.
    void relaunch()
    {
        // The order matters: the old controller has to be gone before the defaults object it ran
        // with is replaced, and the new defaults must be installed before start() reads them.
        controller->tearDown();
        controller.reset();
        resetDefaults();
        start();
    }

    // Valid only while the current controller lives, so call it again after relaunch() instead of
    // keeping the reference. It also requires the alternate engine to be the active one, since the
    // cast result is dereferenced unchecked.
    TSRWKWebViewEngine& alt() { return *std::dynamic_pointer_cast<TSRWKWebViewEngine>(controller->webViewEngine()); }

    // Builds the folder the engine is expected to use for a stored snapshot name. It does not
    // create it.
    std::filesystem::path snapshot(const std::string& name)
    {
        return AppPaths::forIdentifier("org.example.alt").library / "NoCloud" / "lumen_built_snapshots" / name;
    }

    // Sends a command to the "LumenWebView" service and then runs the pending dispatcher work, so
    // its effects can be checked on return. Results are found later by their callback id.
    void run(const std::string& action, Value arguments, const std::optional<std::string>& callbackId = "cb1")
    {
        controller->commandQueue()->execute(
            TSRInvokedUrlCommand(std::move(arguments), callbackId, "LumenWebView", action));
        dispatcher.runPending();
    }

    // Holds both the defaults file and the data folder, so stored values survive relaunch(). It is
    // declared before the defaults object and is therefore destroyed after it.
    TempDirectory dataDir;
    std::unique_ptr<UserDefaults> defaults;

private:
    // Empty when the variable was not set at all, in which case TearDown() unsets it instead of
    // restoring an empty value.
    std::optional<std::string> m_previousDataHome;
};

// Each pass is a full launch with its own preferences.
TEST_F(AltEngineTest, PageOriginFromSchemeAndHostname)
{
    struct Case {
        std::map<std::string, std::string> preferences;
        std::string origin;
    };
    const std::vector<Case> cases {
        { {}, "lumen://localhost" },
        { { { "iosScheme", "https" } }, "lumen://localhost" },
        { { { "iosScheme", "http" } }, "lumen://localhost" },
        { { { "iosScheme", "file" }, { "Hostname", "app.test" } }, "lumen://app.test" },
        { { { "iosScheme", "myapp" }, { "Hostname", "example.test" } }, "myapp://example.test" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        writeAltConfig(c.preferences);
        start();
        EXPECT_EQ(controller->webViewEngine()->engineClassName(), "TSRWKWebViewEngine");
        EXPECT_EQ(alt().localServer(), c.origin);
        const std::string scheme = c.origin.substr(0, c.origin.find(':'));
        EXPECT_EQ(webView().configuration().uriSchemes, std::vector<std::string> { scheme });
        ASSERT_NE(alt().handler(), nullptr);
        EXPECT_EQ(alt().handler()->scheme(), scheme);
        // The start page in the bundle lands on the origin itself.
        ASSERT_FALSE(webView().loadedRequests().empty());
        EXPECT_EQ(webView().loadedRequests()[0].url.absoluteString(), c.origin);
        EXPECT_TRUE(webView().loadedFiles().empty());
        const auto& handlers = webView().configuration().scriptMessageHandlers;
        EXPECT_NE(std::find(handlers.begin(), handlers.end(), "tessara"), handlers.end());
        EXPECT_NE(std::find(handlers.begin(), handlers.end(), "stopScroll"), handlers.end());
        // Ends this launch so the next pass starts from a new controller and web view.
        controller->tearDown();
        controller.reset();
    }
    EXPECT_TRUE(log.contains("Using Lumen WKWebView"));
    EXPECT_TRUE(log.contains("TSRWKWebViewEngine will reload WKWebView if required on resume"));
}

// Walks through successive launches over one defaults file, so each step depends on the values the
// one before it left.
TEST_F(AltEngineTest, StartPathFollowsStoredSnapshotAndVersion)
{
    writeAltConfig({});
    start();
    // The first launch records the version and serves the bundle.
    EXPECT_EQ(alt().basePath(), www().string());
    EXPECT_EQ(defaults->stringForKey("lastBinaryVersionCode"), "7");
    EXPECT_EQ(defaults->stringForKey("lastBinaryVersionName"), "1.2");
    EXPECT_EQ(defaults->stringForKey("serverBasePath"), "");

    // Only the last path component of a stored value counts.
    defaults->setObject("serverBasePath", Value("/somewhere/else/abc123"));
    // "/somewhere/else/abc123" is cut to "abc123" and looked up in the snapshots folder. The test
    // never creates that folder, so the engine picks the path without requiring it to exist.
    relaunch();
    EXPECT_EQ(alt().basePath(), snapshot("abc123").string());
    EXPECT_EQ(alt().handler()->basePath(), snapshot("abc123").string());

    // An empty stored value keeps the bundle.
    defaults->setObject("serverBasePath", Value(""));
    relaunch();
    EXPECT_EQ(alt().basePath(), www().string());

    // A new short version string (or build number) drops the snapshot.
    for (const auto& [code, name] : std::vector<std::pair<std::string, std::string>> { { "7", "1.3" }, { "8", "1.3" } }) {
        SCOPED_TRACE(code + " " + name);
        // Stored again in each pass because the previous one cleared it. The passes change one
        // value at a time: first the name goes from 1.2 to 1.3 with code 7, then the code goes
        // from 7 to 8 with name 1.3.
        defaults->setObject("serverBasePath", Value("abc123"));
        bundleDir.write("Info.plist", infoPlist(code, name));
        relaunch();
        EXPECT_EQ(alt().basePath(), www().string());
        EXPECT_EQ(defaults->stringForKey("serverBasePath"), "");
        EXPECT_EQ(defaults->stringForKey("lastBinaryVersionCode"), code);
        EXPECT_EQ(defaults->stringForKey("lastBinaryVersionName"), name);
    }
}

// The stored versions 1 and 0.1 differ from the bundle's 7 and 1.2, which would normally clear the
// snapshot and record the new versions. With deploy disabled the engine serves the bundle and
// leaves all three keys as they were.
TEST_F(AltEngineTest, DisableDeployIgnoresSnapshotAndLeavesVersionKeys)
{
    defaults->setObject("serverBasePath", Value("abc123"));
    defaults->setObject("lastBinaryVersionCode", Value("1"));
    defaults->setObject("lastBinaryVersionName", Value("0.1"));
    writeAltConfig({ { "DisableDeploy", "true" } });
    start();
    EXPECT_EQ(alt().basePath(), www().string());
    EXPECT_EQ(defaults->stringForKey("serverBasePath"), "abc123");
    EXPECT_EQ(defaults->stringForKey("lastBinaryVersionCode"), "1");
    EXPECT_EQ(defaults->stringForKey("lastBinaryVersionName"), "0.1");
}

// Follows a snapshot through its whole life: switch to it, ask for it, store it, then launch again
// with it.
TEST_F(AltEngineTest, SnapshotSwitchAndPersistence)
{
    // Page actions reach the engine through the service the configuration maps to it.
    writeAltConfig({}, "<feature name='LumenWebView'><param name='ios-package' value='TSRWKWebViewEngine'/></feature>");
    start();
    const auto snapshotDir = snapshot("v42");
    std::filesystem::create_directories(snapshotDir);
    // Both counts are taken after start(), so the later checks see only what the switch itself
    // adds.
    const std::size_t loadsBefore = webView().loadedRequests().size();
    const std::size_t scriptsBefore = webView().scripts().size();

    // The media server serves the same folder as the page, and switches with it.
    ASSERT_TRUE(alt().mediaServer());
    LUXMediaServer& media = *alt().mediaServer();
    const auto& scripts = webView().configuration().userScripts;
    // The media server's page script must be injected exactly once.
    EXPECT_EQ(std::count_if(scripts.begin(), scripts.end(),
                  [&](const PlatformUserScript& script) { return script.source == media.pageScript().source; }),
        1);
    // The same relative path gets different text in the two folders, so the body alone tells which
    // folder was served.
    bundleDir.write("www/media/a.mp3", "bundle audio");
    std::filesystem::create_directories(snapshotDir / "media");
    std::ofstream(snapshotDir / "media" / "a.mp3") << "snapshot audio";
    // Takes the last segment of the server's base URL as the path prefix; a base ending in "/k"
    // would request "/k/media/a.mp3". The request goes over a real loopback connection, with the
    // port in the Host field.
    auto mediaBody = [&media]() {
        const std::string path = media.baseURL().substr(media.baseURL().rfind('/')) + "/media/a.mp3";
        return loopbackExchange(media.port(),
            "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(media.port()) + "\r\n\r\n")
            .body;
    };
    EXPECT_EQ(mediaBody(), "bundle audio");

    run("setServerBasePath", Value::array({ snapshotDir.string() }));
    EXPECT_EQ(alt().basePath(), snapshotDir.string());
    EXPECT_EQ(alt().handler()->basePath(), snapshotDir.string());
    EXPECT_EQ(mediaBody(), "snapshot audio");
    // A switch causes exactly one new load, of the origin, so the page comes up again from the new
    // folder.
    ASSERT_EQ(webView().loadedRequests().size(), loadsBefore + 1);
    EXPECT_EQ(webView().loadedRequests().back().url.absoluteString(), "lumen://localhost");
    // Switching sends nothing back, and is not stored yet.
    EXPECT_EQ(webView().scripts().size(), scriptsBefore);
    EXPECT_EQ(defaults->stringForKey("serverBasePath"), "");

    // A callback id of its own lets the answer be told apart from other scripts run in the page.
    // The path is searched for as a substring because the script wraps it.
    run("getServerBasePath", Value::array(), "cbGet");
    auto results = scriptsWith("cbGet");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NE(results[0].find(snapshotDir.string()), std::string::npos);

    run("persistServerBasePath", Value::array());
    // Only the folder's own name is stored, which is the form the next launch looks up under the
    // snapshots folder.
    EXPECT_EQ(defaults->stringForKey("serverBasePath"), "v42");
    relaunch();
    EXPECT_EQ(alt().basePath(), snapshotDir.string());
}

TEST_F(AltEngineTest, FileUrlsAreRewrittenToTheOrigin)
{
    writeAltConfig({});
    start();
    const std::string index = (www() / "index.html").string();
    const std::string other = (www() / "css" / "app.css").string();
    struct Case {
        std::string url;
        std::string loaded;
    };
    const std::vector<Case> cases {
        { "file://" + index, "lumen://localhost" },
        { "file://" + index + "?mode=demo#top", "lumen://localhost?mode=demo#top" },
        { "file://" + other, "lumen://localhost" + other },
        { "file://" + other + "?v=2", "lumen://localhost" + other + "?v=2" },
        { "https://example.org/a?b#c", "https://example.org/a?b#c" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        alt().loadRequest(TSRURLRequest::withURL(*Url::parse(c.url)));
        EXPECT_EQ(webView().loadedRequests().back().url.absoluteString(), c.loaded);
    }
    EXPECT_TRUE(alt().canLoadRequest(TSRURLRequest::withURL(*Url::parse("file:///x"))));
}

// Describes a link clicked in the main frame, the kind of navigation the policy tests feed to the
// web view.
PlatformNavigationAction navigation(const std::string& url)
{
    PlatformNavigationAction action;
    action.request = TSRURLRequest::withURL(*Url::parse(url));
    action.navigationType = TSRNavigationTypeLinkActivated;
    action.frame = NavigationFrame::Main;
    return action;
}

// The result of navigate() says whether the web view itself goes on with the load. For the app
// schemes it is false, because the URL has been handed to the opener instead.
TEST_F(AltEngineTest, AllowedAppSchemesGoToTheDesktopHandler)
{
    RecordingOpener opener;
    TSRURLOpener::setShared(&opener);
    writeAltConfig({});
    start();
    std::vector<std::string> calls;
    // A plugin that allows is needed here: with no policy plugin at all, "tel:" URLs are not
    // passed to the opener, as the next test shows.
    controller->registry().registerPluginWithPluginName(std::make_shared<PolicyPlugin>("Allow", true, calls), "Allow");

    for (const char* url : { "tel:+15550100", "mailto:a@example.org", "facetime:x", "sms:+1555", "maps:q=x", "TEL:1" })
        EXPECT_FALSE(webView().navigate(navigation(url))) << url;
    // "TEL:1" is recognised whatever its case and is passed on exactly as written.
    EXPECT_EQ(opener.opened, (std::vector<std::string> { "tel:+15550100", "mailto:a@example.org", "facetime:x",
                                 "sms:+1555", "maps:q=x", "TEL:1" }));
    EXPECT_TRUE(webView().navigate(navigation("lumen://localhost/page")));
    EXPECT_TRUE(webView().navigate(navigation("https://example.org/")));
    EXPECT_EQ(opener.opened.size(), 6u);

    // A refusing plugin keeps the URL from any handler.
    controller->registry().registerPluginWithPluginName(std::make_shared<PolicyPlugin>("Refuse", false, calls), "Refuse");
    // The allowing plugin is still registered, so one refusal is enough to outweigh it. The
    // opener's count stays at six.
    EXPECT_FALSE(webView().navigate(navigation("tel:123")));
    EXPECT_EQ(opener.opened.size(), 6u);
}

// With no plugin to decide, a file URL loads and "tel:" does not. The refused URL is announced to
// plugins through a notification rather than given to the opener.
TEST_F(AltEngineTest, WithoutPolicyPluginsOnlyFilesLoad)
{
    RecordingOpener opener;
    TSRURLOpener::setShared(&opener);
    writeAltConfig({});
    start();
    std::vector<std::string> posted;
    // The token is held to the end of the test so the observer stays registered. The notification
    // carries a Url object, and the cast would throw on any other type.
    auto token = NotificationCenter::defaultCenter().addObserver(TSRPluginHandleOpenURLNotification,
        [&](const Notification& note) { posted.push_back(std::any_cast<Url>(note.object).absoluteString()); });
    EXPECT_TRUE(webView().navigate(navigation("file:///tmp/a.html")));
    EXPECT_FALSE(webView().navigate(navigation("tel:1")));
    EXPECT_EQ(posted, std::vector<std::string> { "tel:1" });
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(AltEngineTest, PackagedScriptsAreInjected)
{
    // The scripts must be in the bundle before start(), because the engine reads them while it
    // sets up the web view.
    bundleDir.write("www/wk-plugin.js", "window.wk = 1;\n");
    // The placeholder line appears twice to show that every occurrence is replaced, not just the
    // first.
    bundleDir.write("www/tessara.js", "a();var pathPrefix = findTessaraPath();b();var pathPrefix = findTessaraPath();");
    writeAltConfig({ { "AutoInjectTessara", "true" } });
    start();
    const auto& scripts = webView().configuration().userScripts;
    auto find = [&](const std::string& text) {
        return std::find_if(scripts.begin(), scripts.end(),
            [&](const PlatformUserScript& script) { return script.source.find(text) != std::string::npos; });
    };
    auto plugin = find("window.wk = 1;");
    ASSERT_NE(plugin, scripts.end());
    // The server URL is appended after the script's own text, whose final newline separates the
    // two statements.
    EXPECT_EQ(plugin->source, "window.wk = 1;\nwindow.WEBVIEW_SERVER_URL = 'lumen://localhost';");
    EXPECT_TRUE(plugin->atDocumentStart);
    EXPECT_TRUE(plugin->mainFrameOnly);
    auto bridge = find("a();");
    ASSERT_NE(bridge, scripts.end());
    // The bundle folder's path starts with a slash, so it follows the origin directly; a closing
    // slash makes the result usable as a prefix.
    const std::string prefix = "var pathPrefix = 'lumen://localhost" + www().string() + "/';";
    EXPECT_EQ(bridge->source, "a();" + prefix + "b();" + prefix);
    EXPECT_TRUE(bridge->atDocumentStart);
    EXPECT_TRUE(bridge->mainFrameOnly);
    EXPECT_EQ(log.count("TSRWKWebViewEngine: trying to inject XHR polyfill"), 2u);
    EXPECT_TRUE(log.contains("TSRWKWebViewEngine: auto injecting tessara"));
}

TEST_F(AltEngineTest, MissingOrBrokenScriptsAreLoggedAndSkipped)
{
    struct Case {
        std::map<std::string, std::string> files;
        std::vector<std::string> lines;
        std::vector<std::string> prefixes;
    };
    // The first case has no script files. In the second both exist but are not valid UTF-8: 0xFF
    // never occurs in it, and 0xC3 must be followed by a continuation byte, which 0x28 is not.
    // Load failures are compared by prefix because a varying reason follows.
    const std::vector<Case> cases {
        { {}, { "TSRWKWebViewEngine: WK plugin was not found", "TSRWKWebViewEngine: tessara.js WAS NOT FOUND" }, {} },
        { { { "www/wk-plugin.js", "\xff\xfe bad" }, { "www/tessara.js", "\xc3\x28" } }, {},
            { "TSRWKWebViewEngine: WK plugin can not be loaded: ", "TSRWKWebViewEngine: tessara.js can not be loaded: " } },
    };
    for (const auto& c : cases) {
        // Clears what an earlier pass left in the bundle. Removing a file that does not exist is
        // not an error.
        std::filesystem::remove(bundleDir.path() / "www" / "wk-plugin.js");
        std::filesystem::remove(bundleDir.path() / "www" / "tessara.js");
        for (const auto& [name, content] : c.files)
            bundleDir.write(name, content);
        // Lines from the previous launch would otherwise satisfy the checks of this one.
        log.clear();
        writeAltConfig({ { "AutoInjectTessara", "true" } });
        start();
        for (const auto& line : c.lines)
            EXPECT_TRUE(log.contains(line)) << line;
        for (const auto& prefix : c.prefixes) {
            const auto lines = log.lines();
            // Finding the prefix at position 0 means the line starts with it. Exactly one such
            // line is expected for each script.
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }), 1)
                << prefix;
        }
        // Only the console forwarder's and the media sources' scripts remain; the engine
        // still started.
        EXPECT_EQ(webView().configuration().userScripts.size(), 2u);
        EXPECT_TRUE(log.contains("Using Lumen WKWebView"));
        controller->tearDown();
        controller.reset();
    }
}

TEST_F(AltEngineTest, ScriptMessages)
{
    writeAltConfig({});
    start();
    webView().postMessage("stopScroll", Value());
    EXPECT_TRUE(log.contains("TSRWKWebViewEngine: handleStopScroll"));
    EXPECT_EQ(scriptsWith("window.LumenStopScroll.fire()").size(), 1u);

    // A command for no plugin is logged with its JSON, cut after 1024 characters.
    const std::string prefix = R"(["cb","NoSuchPlugin","act",[")";
    const std::string suffix = R"("]])";
    // Sizes the command to one character over the limit. The prefix has 29 characters and the
    // suffix 3, so the filler has 993 and the whole is 1025; the log then shows 1024 characters,
    // without the final bracket, followed by "[...]".
    const std::string filler(1025 - prefix.size() - suffix.size(), 'x');
    const Value body = Value::array({ "cb", "NoSuchPlugin", "act", Value::array({ filler }) });
    log.clear();
    webView().postMessage("tessara", body);
    const std::string json = prefix + filler + suffix;
    // Guards the arithmetic above: at 1024 or fewer the cut would not be exercised.
    ASSERT_EQ(json.size(), 1025u);
    EXPECT_TRUE(log.contains("FAILED pluginJSON = " + json.substr(0, 1024) + "[...]"));
    // The same command posted as its JSON text is logged the same way.
    log.clear();
    webView().postMessage("tessara", Value(json));
    EXPECT_TRUE(log.contains("FAILED pluginJSON = " + json.substr(0, 1024) + "[...]"));

    // A body that is no command at all is logged whole.
    log.clear();
    // The body is logged as JSON, which is why the plain string appears with quotes around it.
    webView().postMessage("tessara", Value("junk"));
    EXPECT_TRUE(log.contains("FAILED pluginJSON = \"junk\""));
    // Other handler names are ignored.
    log.clear();
    webView().postMessage("other", Value(1));
    EXPECT_TRUE(log.lines().empty());
}

// The alert appears with or without an error page; only the extra load depends on the preference.
TEST_F(AltEngineTest, FailedLoadLoadsErrorPageAndShowsAlert)
{
    bundleDir.write("www/error.html", "error");
    for (bool withErrorPage : { true, false }) {
        SCOPED_TRACE(withErrorPage);
        std::map<std::string, std::string> preferences;
        if (withErrorPage)
            preferences["ErrorUrl"] = "error.html";
        writeAltConfig(preferences);
        start();
        const std::size_t loads = webView().loadedRequests().size();
        webView().failNavigation("Could not connect");
        EXPECT_TRUE(log.contains("Failed to load webpage with error: Could not connect"));
        if (withErrorPage) {
            ASSERT_EQ(webView().loadedRequests().size(), loads + 1);
            const std::string url = webView().loadedRequests().back().url.absoluteString();
            // The error page keeps its file URL instead of being moved to the page's origin. The
            // message travels in the query with spaces written as "%20" and colons left alone.
            EXPECT_EQ(url, "file://" + (www() / "error.html").string()
                    + "?error=Failed%20to%20load%20webpage%20with%20error:%20Could%20not%20connect");
            EXPECT_TRUE(log.contains(url));
        } else {
            EXPECT_EQ(webView().loadedRequests().size(), loads);
        }
        ASSERT_EQ(window.panels().size(), 1u);
        EXPECT_EQ(window.panels().front().panel.title, "Alt App");
        EXPECT_EQ(window.panels().front().panel.message, "Failed to load webpage with error: Could not connect");
        EXPECT_EQ(window.panels().front().panel.buttons, std::vector<std::string> { "OK" });
        // Answers the alert so that the next pass again finds exactly one panel.
        EXPECT_TRUE(window.answerPanel(0));
        controller->tearDown();
        controller.reset();
    }
}

// Covers both reasons for a reload: a web process that ended, and a page found unusable when the
// app returns to the foreground.
TEST_F(AltEngineTest, ProcessEndAndForegroundReloads)
{
    writeAltConfig({});
    start();
    webView().terminateWebContentProcess();
    // The reload after a process end is delayed, so the fake clock is moved forward by exactly
    // that delay.
    dispatcher.advance(TSRWebViewEngineBase::kReloadAfterProcessEnd);
    EXPECT_EQ(webView().reloads(), 1);

    struct Case {
        std::optional<std::string> title;
        std::optional<std::string> url;
        bool reload;
    };
    // The URL is the same in both cases, so the missing title alone causes the reload.
    const std::vector<Case> cases {
        { "Page", "lumen://localhost/", false },
        { std::nullopt, "lumen://localhost/", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.value_or("(null)"));
        // Counted relative to this value because the process end above has already caused one
        // reload.
        const int before = webView().reloads();
        webView().setTitle(c.title);
        webView().setURL(c.url ? Url::parse(*c.url) : std::nullopt);
        log.clear();
        NotificationCenter::defaultCenter().post(notifications::WillEnterForeground);
        EXPECT_EQ(webView().reloads(), before + (c.reload ? 1 : 0));
        EXPECT_TRUE(log.contains("TSRWKWebViewEngine shouldReloadWebView::"));
        EXPECT_TRUE(log.contains("TSRWKWebViewEngine shouldReloadWebView title: " + c.title.value_or("(null)")));
        EXPECT_TRUE(log.contains("TSRWKWebViewEngine shouldReloadWebView location: " + c.url.value_or("(null)")));
        // A bool converts to "1" or "0", which is how the decision appears in the log.
        EXPECT_TRUE(log.contains("TSRWKWebViewEngine shouldReloadWebView reload: " + std::to_string(c.reload)));
        EXPECT_EQ(log.contains("TSRWKWebViewEngine reloading!"), c.reload);
    }
    // A blank page is reloaded too (the host itself reloads its start page over a blank web
    // view first, so this is asked directly).
    EXPECT_TRUE(TSRWKWebViewEngine::shouldReloadWebView(Url::parse("about:blank"), "Page"));
    // The comparison covers the whole URL, so a fragment is enough for the page not to count as
    // blank.
    EXPECT_FALSE(TSRWKWebViewEngine::shouldReloadWebView(Url::parse("about:blank#x"), "Page"));
}

TEST_F(AltEngineTest, PreferencesConfigureTheWebView)
{
    // Values are given as text, as in the configuration file, and must arrive as numbers and
    // booleans in the web view's settings.
    writeAltConfig({ { "AppendUserAgent", "Extra/1" }, { "MinimumFontSize", "13" },
        { "AllowBackForwardNavigationGestures", "true" }, { "WKSuspendInBackground", "false" },
        { "AllowInlineMediaPlayback", "false" }, { "SuppressesIncrementalRendering", "true" } });
    start();
    const auto& configuration = webView().configuration();
    EXPECT_EQ(configuration.applicationNameForUserAgent, "Extra/1");
    EXPECT_FALSE(configuration.mediaPlaybackRequiresUserAction);
    EXPECT_FALSE(configuration.allowsInlineMediaPlayback);
    EXPECT_TRUE(configuration.suppressesIncrementalRendering);
    EXPECT_EQ(webView().minimumFontSize(), 13);
    EXPECT_TRUE(webView().backForwardGestures());
    // Appending to the user agent leaves the custom one unset; the two are separate settings.
    EXPECT_FALSE(webView().customUserAgent());
    EXPECT_TRUE(log.contains("iOS 12.2+ detected"));
    // The engine takes the keyboard focus so the page's own focus() calls take typing.
    EXPECT_GE(webView().focusCount(), 1);
    controller->tearDown();
    controller.reset();

    // Needed for the final check, since the first launch logged the very line that must be absent
    // after the second.
    log.clear();
    // The override wins when both are given, and the appended name is then not set at all.
    // Preferences left out here return to their defaults, so inline playback is allowed again.
    writeAltConfig({ { "OverrideUserAgent", "Whole/2" }, { "AppendUserAgent", "Extra/1" } });
    start();
    EXPECT_EQ(webView().customUserAgent(), "Whole/2");
    EXPECT_FALSE(webView().configuration().applicationNameForUserAgent);
    EXPECT_TRUE(webView().configuration().allowsInlineMediaPlayback);
    EXPECT_FALSE(log.contains("iOS 12.2+ detected"));
}

} // namespace
} // namespace tsr::testing
