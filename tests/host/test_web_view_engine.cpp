/*
 * Exercises the engine between its two sides: the configuration it hands to the fake web view, and
 * the delegate calls the web view makes back. Preferences choose file or scheme mode, which
 * settles the page's origin, how file URLs are rewritten and which page may use the byte channel.
 * Navigations pass through the plugins' policy before they load; failures, lost processes, dialogs
 * and new windows come in by the same delegate. As reloads wait in the dispatcher, a test must
 * advance it to see them.
 */
#include "HostTestSupport.h"

#include "core/TSRByteChannel.h"
#include "core/TSRCommandQueue.h"
#include "core/TSRURLOpener.h"
#include "host/ConsoleForwarder.h"
#include "host/TSRWebViewUIDelegate.h"

namespace tsr::testing {
namespace {

using EngineTest = HostFixture;

// Builds a navigation of the main frame, a link click unless told otherwise. Tests that need
// another frame or a user gesture change the returned action. The URL must parse, as it is
// dereferenced at once.
PlatformNavigationAction navigation(const std::string& url, int type = TSRNavigationTypeLinkActivated)
{
    PlatformNavigationAction action;
    action.request = TSRURLRequest::withURL(*Url::parse(url));
    action.navigationType = type;
    action.frame = NavigationFrame::Main;
    return action;
}

TEST_F(EngineTest, FileModeRegistersNoSchemeAndLoadsFiles)
{
    writeConfig({});
    start();
    EXPECT_TRUE(engine().isFileScheme());
    // With no scheme registered there is no handler either, and the application scheme reads as
    // empty text rather than as "file".
    EXPECT_TRUE(webView().configuration().uriSchemes.empty());
    EXPECT_EQ(engine().schemeHandler(), nullptr);
    EXPECT_EQ(controller->appScheme(), "");
    // The order of the handlers does not matter, so each name is searched for. One carries the
    // page's commands, the other its console output.
    const auto& handlers = webView().configuration().scriptMessageHandlers;
    EXPECT_NE(std::find(handlers.begin(), handlers.end(), "tessara"), handlers.end());
    EXPECT_NE(std::find(handlers.begin(), handlers.end(), "tessaraConsole"), handlers.end());
}

TEST_F(EngineTest, SchemeModeOriginAndAssetsScript)
{
    struct Case {
        std::map<std::string, std::string> preferences;
        std::string scheme;
        std::string origin;
    };
    // The host is "localhost" unless the preferences name one. In the second case the wish for
    // "https" is dropped and "app" takes its place, with the origin following.
    const std::vector<Case> cases {
        { { { "scheme", "app" } }, "app", "app://localhost" },
        // A scheme the web view loads itself cannot be taken over.
        { { { "scheme", "https" } }, "app", "app://localhost" },
        { { { "scheme", "myapp" }, { "hostname", "example.test" } }, "myapp", "myapp://example.test" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        writeConfig(c.preferences);
        start();
        EXPECT_FALSE(engine().isFileScheme());
        EXPECT_EQ(controller->appScheme(), c.scheme);
        EXPECT_EQ(engine().assetsURL(), c.origin);
        EXPECT_EQ(webView().configuration().uriSchemes, std::vector<std::string> { c.scheme });
        // Other user scripts may be in the list, so a flag notes whether this one turned up;
        // without it the loop could pass with no script found.
        bool assetsScript = false;
        for (const auto& script : webView().configuration().userScripts) {
            if (script.source == "window.TSR_ASSETS_URL = '" + c.origin + "';") {
                assetsScript = true;
                // The variable has to be set before the page's own scripts run, which may read it
                // straight away, and frames do not get it.
                EXPECT_TRUE(script.atDocumentStart);
                EXPECT_TRUE(script.mainFrameOnly);
            }
        }
        EXPECT_TRUE(assetsScript);
        controller->tearDown();
        controller.reset();
    }
}

TEST_F(EngineTest, SchemeModeRewritesFileUrls)
{
    bundleDir.write("www/css/app.css", "body{}");
    writeConfig({ { "scheme", "app" } }, "index.html?mode=demo#top");
    start();
    // The start page keeps its query and fragment.
    ASSERT_EQ(webView().loadedRequests().size(), 1u);
    // The start page is addressed relative to the web folder, so the path is /index.html and not
    // the file's full path.
    EXPECT_EQ(webView().loadedRequests()[0].url.absoluteString(), "app://localhost/index.html?mode=demo#top");
    EXPECT_TRUE(webView().loadedFiles().empty());

    // Any other file becomes the origin followed by its absolute path.
    const std::string css = (www() / "css" / "app.css").string();
    engine().loadRequest(TSRURLRequest::withURL(Url::fileUrl(css + "")));
    EXPECT_EQ(webView().loadedRequests().back().url.absoluteString(), "app://localhost" + css);
    // The query and the fragment are carried over to the rewritten URL unchanged.
    engine().loadRequest(TSRURLRequest::withURL(*Url::parse("file://" + css + "?v=2#x")));
    EXPECT_EQ(webView().loadedRequests().back().url.absoluteString(), "app://localhost" + css + "?v=2#x");
    // Other URLs load unchanged.
    engine().loadRequest(TSRURLRequest::withURL(*Url::parse("https://example.org/a")));
    EXPECT_EQ(webView().loadedRequests().back().url.absoluteString(), "https://example.org/a");
}

// Navigation policy: plugins with the hook in registration order, the first refusal wins.
TEST_F(EngineTest, NavigationPolicyAsksPluginsInOrder)
{
    writeConfig({});
    start();
    // All three plugins write to this one list, so it shows the order in which they were asked.
    std::vector<std::string> calls;
    auto& registry = controller->registry();
    registry.registerPluginWithPluginName(std::make_shared<PolicyPlugin>("AllowFirst", true, calls), "AllowFirst");
    registry.registerPluginWithPluginName(std::make_shared<PolicyPlugin>("Refuse", false, calls), "Refuse");
    registry.registerPluginWithPluginName(std::make_shared<PolicyPlugin>("AllowLast", true, calls), "AllowLast");

    // The final 1 in each entry is the navigation type, handed through to the plugins. AllowLast
    // is absent because the refusal before it ended the round.
    EXPECT_FALSE(webView().navigate(navigation("https://example.org/", TSRNavigationTypeFormSubmitted)));
    EXPECT_EQ(calls, (std::vector<std::string> { "AllowFirst https://example.org/ 1", "Refuse https://example.org/ 1" }));
}

TEST_F(EngineTest, NavigationWithoutPolicyPluginsAllowsOnlyFiles)
{
    writeConfig({});
    start();
    std::vector<std::string> opened;
    // The notification carries the URL as an object of type Url; any_cast would throw if it held
    // anything else.
    auto token = NotificationCenter::defaultCenter().addObserver(TSRPluginHandleOpenURLNotification,
        [&](const Notification& note) { opened.push_back(std::any_cast<Url>(note.object).absoluteString()); });

    EXPECT_TRUE(webView().navigate(navigation("file:///tmp/page.html")));
    EXPECT_TRUE(opened.empty());
    // A refused URL is not simply lost: it is posted as an open-URL notification, so that a plugin
    // may deal with it. The file URL above loads and posts nothing.
    EXPECT_FALSE(webView().navigate(navigation("tel:+15550100")));
    EXPECT_EQ(opened, std::vector<std::string> { "tel:+15550100" });
}

// The web view asks about the page the engine itself loaded; a refusal says why.
TEST_F(EngineTest, RefusedStartPageSaysWhyAndWhatToAdd)
{
    // The feature element is left open on purpose: a case either closes it as it is or first adds
    // the onload parameter.
    const std::string filterFeature = "<feature name='IntentAndNavigationFilter'><param name='ios-package' "
                                      "value='TSRIntentAndNavigationFilter'/>";
    struct Case {
        const char* name;
        std::map<std::string, std::string> preferences;
        std::string startPage;
        std::string extra;
        bool refusingPlugin;
        // Empty: the start page loads and nothing is said.
        std::string line;
    };
    const std::vector<Case> cases {
        { "application scheme without a filter", { { "scheme", "app" } }, "index.html", "", false,
            "ERROR: The start page app://localhost/index.html was not loaded: no plugin decides on navigations, and "
            "without one only file URLs may load. Add the navigation filter to config.xml: <feature "
            "name=\"IntentAndNavigationFilter\"><param name=\"ios-package\" value=\"TSRIntentAndNavigationFilter\" "
            "/><param name=\"onload\" value=\"true\" /></feature>" },
        { "filter declared but not loaded at start", { { "scheme", "app" } }, "index.html", filterFeature + "</feature>",
            false,
            "ERROR: The start page app://localhost/index.html was not loaded: config.xml declares the navigation "
            "filter (TSRIntentAndNavigationFilter) but does not load it at start, and until it is loaded only file "
            "URLs may load. Add <param name=\"onload\" value=\"true\" /> to its <feature> in config.xml." },
        { "an origin without an allow-navigation entry", {}, "https://example.org/app/index.html",
            filterFeature + "<param name='onload' value='true'/></feature>", false,
            "ERROR: The start page https://example.org/app/index.html was not loaded: config.xml has no "
            "<allow-navigation> entry that allows it. Add <allow-navigation href=\"https://example.org/*\" /> to "
            "config.xml." },
        { "another plugin refuses", {}, "index.html", "", true,
            "ERROR: The start page file://START was not loaded: the plugin Refuse refused it." },
        { "the filter allows the application scheme", { { "scheme", "app" } }, "index.html",
            filterFeature + "<param name='onload' value='true'/></feature>", false, "" },
        { "files need no filter", {}, "index.html", "", false, "" },
    };
    // Picks out the lines about the start page by their beginning, so that other log output cannot
    // disturb the comparison.
    auto startPageLines = [this] {
        std::vector<std::string> found;
        for (const auto& line : log.lines()) {
            if (line.rfind("ERROR: The start page", 0) == 0)
                found.push_back(line);
        }
        return found;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeConfig(c.preferences, c.startPage, c.extra);
        start();
        std::vector<std::string> calls;
        if (c.refusingPlugin)
            controller->registry().registerPluginWithPluginName(std::make_shared<PolicyPlugin>("Refuse", false, calls), "Refuse");
        // A start page in file mode is recorded as a file load, any other as a request. If neither
        // took place, at(0) throws and the test fails here.
        const Url loaded = webView().loadedFiles().empty() ? webView().loadedRequests().at(0).url : webView().loadedFiles()[0].url;
        // Start-up has logged lines of its own; after this, what is found comes from the
        // navigation below.
        log.clear();
        // The type is Other because no user action caused this load. Its address equals the one
        // the engine loaded, which is how the engine can tell its own start page.
        PlatformNavigationAction own = navigation(loaded.absoluteString(), TSRNavigationTypeOther);
        const bool allowed = webView().navigate(own);
        EXPECT_EQ(allowed, c.line.empty());
        std::string expected = c.line;
        if (auto mark = expected.find("file://START"); mark != std::string::npos)
            expected.replace(mark, 12, loaded.absoluteString());
        const auto lines = startPageLines();
        if (expected.empty())
            EXPECT_TRUE(lines.empty());
        else
            EXPECT_EQ(lines, std::vector<std::string> { expected });
        // Any other page refused is the plugins' business alone.
        log.clear();
        // This page may be refused or allowed depending on the case; either way no start-page line
        // may appear.
        webView().navigate(navigation("app://localhost/other.html", TSRNavigationTypeOther));
        EXPECT_TRUE(startPageLines().empty());
        controller->tearDown();
        controller.reset();
    }
}

// Takes the place of the shared opener for as long as it lives and notes each URL instead of
// opening it. The destructor clears the shared pointer, which would otherwise point to a dead
// object. Two at once would not work, since the first one destroyed clears the pointer for both.
class RecordingURLOpener final : public TSRURLOpener {
public:
    RecordingURLOpener() { TSRURLOpener::setShared(this); }
    ~RecordingURLOpener() override { TSRURLOpener::setShared(nullptr); }
    void openURL(const Url& url) override { opened.push_back(url.absoluteString()); }
    std::vector<std::string> opened;
};

// Where the decision depends on the frame and the web view cannot tell it, a navigation the
// page's script made alone is decided as a frame's; one the user started, as the page's own.
TEST_F(EngineTest, UnknownFrameDecidesAsAFrameUnlessTheUserActed)
{
    // The filter knows two lists here: tel URLs may be handed to the system, and pages of one
    // origin may load. Anything else is refused.
    writeConfig({}, "index.html",
        "<feature name='IntentAndNavigationFilter'><param name='ios-package' value='TSRIntentAndNavigationFilter'/>"
        "<param name='onload' value='true'/></feature><allow-intent href='tel:*'/>"
        "<allow-navigation href='https://allowed.example/*'/>");
    start();
    RecordingURLOpener opener;
    // Besides the unknown frame, the main document's URL is removed, so the action holds no other
    // hint that it belongs to the top-level page.
    auto unknown = [](const std::string& url, int type, bool gesture = false) {
        PlatformNavigationAction action = navigation(url, type);
        action.frame = NavigationFrame::Unknown;
        action.userGesture = gesture;
        action.request.mainDocumentURL.reset();
        return action;
    };
    // navigate() asks for a decision and loads nothing by itself. An unchanged count at the end
    // shows that the engine did not start a load on its own either.
    const auto loadsBefore = webView().loadedRequests().size();

    // A telephone URL a script navigates to, from a frame perhaps: neither opened nor loaded.
    EXPECT_FALSE(webView().navigate(unknown("tel:+15550100", TSRNavigationTypeOther)));
    EXPECT_TRUE(opener.opened.empty());
    // The same after the user's click goes to the desktop and is not loaded.
    EXPECT_FALSE(webView().navigate(unknown("tel:+15550101", TSRNavigationTypeOther, true)));
    EXPECT_EQ(opener.opened, std::vector<std::string> { "tel:+15550101" });
    // Known to be the top-level document's (the view's own load): handed out.
    PlatformNavigationAction own = navigation("tel:+15550103", TSRNavigationTypeOther);
    EXPECT_FALSE(webView().navigate(own));
    EXPECT_EQ(opener.opened.back(), "tel:+15550103");

    // Where the frame plays no part, the plugins decide as always.
    EXPECT_FALSE(webView().navigate(unknown("tel:+15550102", TSRNavigationTypeLinkActivated)));
    EXPECT_EQ(opener.opened.back(), "tel:+15550102");
    // Whether a page's address is on the navigation list does not depend on the frame, so both
    // answers match those for a known frame.
    EXPECT_TRUE(webView().navigate(unknown("https://allowed.example/page", TSRNavigationTypeOther)));
    EXPECT_FALSE(webView().navigate(unknown("https://refused.example/page", TSRNavigationTypeOther)));
    EXPECT_EQ(webView().loadedRequests().size(), loadsBefore);
}

TEST_F(EngineTest, BundleWithoutBridgeScriptGetsTheProgramsOne)
{
    // The script is set on the class and not on one engine, so it must be in place before start(),
    // and the end of the test takes it away again to keep it out of later tests.
    TSRWebViewEngineBase::setFallbackBridgeScript(std::string("window.fallbackBridge = true;"));
    // True when the script is among the user scripts and is set both to run at document start and
    // to stay out of frames.
    auto hasFallback = [this] {
        for (const auto& script : webView().configuration().userScripts) {
            if (script.source == "window.fallbackBridge = true;")
                return script.atDocumentStart && script.mainFrameOnly;
        }
        return false;
    };
    writeConfig({});
    start();
    EXPECT_TRUE(hasFallback());
    EXPECT_TRUE(log.contains("TSRWebViewEngine: the bundle has no www/js/tessara.js; its pages get the program's bridge script"));
    controller->tearDown();
    controller.reset();

    // A bundle that carries its own keeps it.
    bundleDir.write("www/js/tessara.js", "// the bundle's own");
    start();
    EXPECT_FALSE(hasFallback());
    TSRWebViewEngineBase::setFallbackBridgeScript(std::nullopt);
}

TEST_F(EngineTest, LoadEventsBecomeNotificationsFromThatWebView)
{
    writeConfig({});
    start();
    std::vector<std::string> seen;
    // Both observers are bound to this sender, so notifications from another web view would not
    // reach them.
    const void* view = webView().nativeHandle();
    auto reset = NotificationCenter::defaultCenter().addObserver(
        TSRPluginResetNotification, [&](const Notification&) { seen.push_back("reset"); }, view);
    auto loaded = NotificationCenter::defaultCenter().addObserver(
        TSRPageDidLoadNotification, [&](const Notification&) { seen.push_back("loaded"); }, view);
    // Starting a navigation resets the plugins, and finishing it reports the page. The order
    // matters to plugins that drop state on reset and build it up again on load.
    webView().startNavigation();
    webView().finishNavigation();
    EXPECT_EQ(seen, (std::vector<std::string> { "reset", "loaded" }));
}

TEST_F(EngineTest, FailedLoadShowsErrorPageOnce)
{
    bundleDir.write("www/error.html", "<p>error</p>");
    writeConfig({ { "ErrorUrl", "error.html" } });
    start();
    webView().failNavigation("Could not connect");
    EXPECT_TRUE(log.contains("Failed to load webpage with error: Could not connect"));
    // The start page was a file load, so it is not in this list; the one request is the error
    // page, carrying the message in its query.
    ASSERT_EQ(webView().loadedRequests().size(), 1u);
    const Url& url = webView().loadedRequests()[0].url;
    EXPECT_EQ(url.lastPathComponent(), "error.html");
    EXPECT_EQ(percentDecode(url.query().value_or("")), "error=Failed to load webpage with error: Could not connect");
    // The error page failing as well does not load it again.
    webView().failNavigation("still broken");
    EXPECT_EQ(webView().loadedRequests().size(), 1u);
}

TEST_F(EngineTest, FailedLoadWithoutErrorUrlOnlyLogs)
{
    writeConfig({});
    start();
    webView().failNavigation("Could not connect", false);
    EXPECT_TRUE(log.contains("Failed to load webpage with error: Could not connect"));
    // No request was made, and the one file load is still that of the start page: the failure
    // leaves the web view as it is.
    EXPECT_TRUE(webView().loadedRequests().empty());
    EXPECT_EQ(webView().loadedFiles().size(), 1u);
}

TEST_F(EngineTest, TerminatedWebProcessReloads)
{
    writeConfig({});
    start();
    webView().terminateWebContentProcess();
    // A moment later, in case the application's own end is on its way.
    dispatcher.runPending();
    EXPECT_EQ(webView().reloads(), 0);
    dispatcher.advance(TSRWebViewEngineBase::kReloadAfterProcessEnd);
    EXPECT_EQ(webView().reloads(), 1);
}

// The end of a session stops the page's process and the program together: the page is not
// loaded again, whichever the program hears of first, and nothing waits for it any longer.
TEST_F(EngineTest, PageProcessEndingWithTheApplicationIsNotLoadedAgain)
{
    // The two events come from different sources and can arrive in either order, so both have to
    // end the same way: no reload and a single log line.
    for (const bool processFirst : { false, true }) {
        SCOPED_TRACE(processFirst ? "the page's process ends first" : "the application's end comes first");
        writeConfig({});
        start();
        log.clear();
        if (processFirst)
            webView().terminateWebContentProcess();
        // When the process went first a reload is already waiting, and this call has to cancel it.
        // In the other order the engine knows of the end and plans none.
        engine().applicationEnds();
        if (!processFirst)
            webView().terminateWebContentProcess();
        // Time has to pass before the count means something, because a reload is not made at once
        // but after a delay.
        dispatcher.advance(std::chrono::seconds(1));
        EXPECT_EQ(webView().reloads(), 0);
        EXPECT_EQ(log.count("The page's process ended while the application ends; the page is not loaded again"), 1);
        bool answered = false;
        // The callback runs within the call, without a turn of the dispatcher. No page is left to
        // reply, so waiting for one would hold up whoever asked.
        engine().pageRoundTrip([&] { answered = true; });
        EXPECT_TRUE(answered);
        controller->tearDown();
        controller.reset();
    }
}

TEST_F(EngineTest, ReloadOnResumeOnlyWhenPageIsLost)
{
    struct Case {
        std::optional<std::string> url;
        std::optional<std::string> title;
        int reload;
    };
    // Either sign is enough: a good address without a title means a lost page, and so does
    // about:blank. The first case has both an address and a title and is left alone.
    const std::vector<Case> cases {
        { "app://localhost/index.html", "Start", 0 },
        { "app://localhost/index.html", std::nullopt, 1 },
        { "about:blank", "", 1 },
    };
    for (const auto& c : cases) {
        // Each case must produce its own lines; without the clearing, those of the case before
        // would satisfy the checks.
        log.clear();
        EXPECT_EQ(TSRWebViewEngine::shouldReloadWebView(c.url ? Url::parse(*c.url) : std::nullopt, c.title), c.reload == 1);
        EXPECT_TRUE(log.contains("TSRWebViewEngine shouldReloadWebView::"));
        EXPECT_TRUE(log.contains("TSRWebViewEngine shouldReloadWebView location: " + c.url.value_or("(null)")));
        EXPECT_TRUE(log.contains("TSRWebViewEngine shouldReloadWebView reload: " + std::to_string(c.reload)));
    }
    writeConfig({});
    start();
    // The decision tested above is now reached by way of the notification: a missing title leads
    // to one reload on return to the foreground.
    webView().setTitle(std::nullopt);
    NotificationCenter::defaultCenter().post(notifications::WillEnterForeground);
    EXPECT_EQ(webView().reloads(), 1);
    EXPECT_TRUE(log.contains("TSRWebViewEngine reloading!"));
}

TEST_F(EngineTest, PreferencesConfigureTheWebView)
{
    // The engine is declared as a feature as well, so that the page can send it commands under the
    // name WebViewEngine, as the end of this test does.
    writeConfig({ { "MediaTypesRequiringUserActionForPlayback", "none" }, { "AllowInlineMediaPlayback", "true" },
        { "AppendUserAgent", "Showcase/2" }, { "MinimumFontSize", "12.5" }, { "InspectableWebview", "false" },
        { "AllowBackForwardNavigationGestures", "true" } },
        "index.html", "<feature name='WebViewEngine'><param name='ios-package' value='TSRWebViewEngine'/></feature>");
    start();
    const auto& configuration = webView().configuration();
    // The value "none" means that no media type needs a user action, so the setting becomes false.
    EXPECT_FALSE(configuration.mediaPlaybackRequiresUserAction);
    EXPECT_TRUE(configuration.allowsInlineMediaPlayback);
    EXPECT_EQ(configuration.applicationNameForUserAgent, "Showcase/2");
    EXPECT_EQ(webView().minimumFontSize(), 12.5);
    EXPECT_EQ(webView().inspectable(), false);
    EXPECT_TRUE(webView().backForwardGestures());
    // Appending leaves the web view's own user agent in place and adds to it, so no custom one is
    // set.
    EXPECT_FALSE(webView().customUserAgent());
    EXPECT_TRUE(log.contains("Using WKWebView"));

    // The page may switch the gestures off again.
    controller->commandQueue()->executeMessage(
        Value::array({ "INVALID", "WebViewEngine", "allowsBackForwardNavigationGestures", Value::array({ 0 }) }));
    // The number 0 reads as false and the boolean true as true, and each takes effect on the live
    // web view without a new start.
    EXPECT_FALSE(webView().backForwardGestures());
    controller->commandQueue()->executeMessage(
        Value::array({ "INVALID", "WebViewEngine", "allowsBackForwardNavigationGestures", Value::array({ true }) }));
    EXPECT_TRUE(webView().backForwardGestures());
    // Anything but a number or a boolean counts as false.
    controller->commandQueue()->executeMessage(
        Value::array({ "INVALID", "WebViewEngine", "allowsBackForwardNavigationGestures", Value::array({ "yes" }) }));
    EXPECT_FALSE(webView().backForwardGestures());
}

TEST_F(EngineTest, OverrideUserAgentWinsAndUnknownMediaTypeFallsBack)
{
    // With both user agent preferences set, the override replaces the whole text and the other one
    // is not applied at all.
    writeConfig({ { "OverrideUserAgent", "Custom/1" }, { "AppendUserAgent", "Ignored/1" },
        { "MediaTypesRequiringUserActionForPlayback", "some" } });
    start();
    EXPECT_EQ(webView().customUserAgent(), "Custom/1");
    EXPECT_FALSE(webView().configuration().applicationNameForUserAgent);
    // The value "some" is not one of those known, so the stricter setting applies and playback
    // waits for the user.
    EXPECT_TRUE(webView().configuration().mediaPlaybackRequiresUserAction);
    EXPECT_TRUE(log.contains("Invalid \"MediaTypesRequiringUserActionForPlayback\" was detected. Fallback to default "
                             "value of \"all\" types."));
    // Absent also counts as invalid.
    controller->tearDown();
    controller.reset();
    log.clear();
    writeConfig({ { "AllowInlineMediaPlayback", "false" } });
    start();
    // The log was cleared before this start, so the count covers it alone: an absent preference
    // gives the message once, not once for each use.
    EXPECT_EQ(log.count("Invalid \"MediaTypesRequiringUserActionForPlayback\" was detected. Fallback to default "
                        "value of \"all\" types."),
        1u);
    // No preference mentions inspection here, so this is its default. A value never set would read
    // as false and fail.
    EXPECT_TRUE(webView().inspectable().value_or(false));
}

TEST_F(EngineTest, ScriptMessagesReachTheCommandQueueAndConsole)
{
    writeConfig({}, "index.html", "<feature name='Logger'><param name='ios-package' value='TSRLogger'/></feature>");
    start();
    // The handler's name decides where a message goes: "tessara" leads to the command queue, which
    // finds the plugin by the second element and passes on the last as its arguments.
    webView().postMessage("tessara", Value::array({ "INVALID", "Logger", "logLevel", Value::array({ "WARN", "careful" }) }));
    EXPECT_TRUE(log.contains("WARN: careful"));
    webView().postMessage("tessara", Value::array({ "INVALID", "Logger", "logLevel", Value::array({ "LOG", "plain" }) }));
    EXPECT_TRUE(log.contains("plain"));
    // Messages to names the engine does not know are ignored.
    log.clear();
    // The body is a valid command that would log "x", so an unchanged log shows that the name
    // alone decided.
    webView().postMessage("other", Value::array({ "INVALID", "Logger", "logLevel", Value::array({ "LOG", "x" }) }));
    EXPECT_FALSE(log.contains("x"));
}

TEST_F(EngineTest, DialogsArePanelsTitledWithDisplayName)
{
    writeConfig({});
    start();
    auto* delegate = webView().delegate();
    ASSERT_NE(delegate, nullptr);
    std::vector<ScriptDialogResponse> answers;
    // Collects the answers in the order in which they arrive, so a panel's index can be matched to
    // its answer.
    auto record = [&](const ScriptDialogResponse& response) { answers.push_back(response); };

    // Each dialog has its kind, its message and the text to start with, which matters for prompts
    // alone.
    delegate->runScriptDialog(webView(), { ScriptDialogKind::Alert, "hello", "" }, record);
    delegate->runScriptDialog(webView(), { ScriptDialogKind::Confirm, "sure?", "" }, record);
    delegate->runScriptDialog(webView(), { ScriptDialogKind::Prompt, "name?", "Ada" }, record);
    delegate->runScriptDialog(webView(), { ScriptDialogKind::Prompt, "again?", "x" }, record);
    ASSERT_EQ(window.panels().size(), 4u);
    const auto& alert = window.panels()[0].panel;
    EXPECT_EQ(alert.title, "Test App");
    EXPECT_EQ(alert.message, "hello");
    EXPECT_EQ(alert.buttons, std::vector<std::string> { "OK" });
    EXPECT_FALSE(alert.textField);
    EXPECT_EQ(window.panels()[1].panel.buttons, (std::vector<std::string> { "OK", "Cancel" }));
    EXPECT_EQ(window.panels()[2].panel.textField, "Ada");
    // The script in the page waits until a button is pressed, so showing the panels must not
    // answer any of them.
    EXPECT_TRUE(answers.empty());

    // Panels are answered in the order shown, by button index: 0 is OK and 1 is Cancel. The second
    // and fourth are therefore cancelled.
    window.answerPanel(0);
    window.answerPanel(1);
    window.answerPanel(0, "Grace");
    window.answerPanel(1, "ignored");
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_FALSE(answers[1].confirmed);
    EXPECT_TRUE(answers[2].confirmed);
    EXPECT_EQ(answers[2].text, "Grace");
    // A cancelled prompt gives no text, although some was typed; the page can tell this from an
    // empty entry that was confirmed.
    EXPECT_FALSE(answers[3].text);
}

TEST_F(EngineTest, NewWindowRequestsLoadInPlaceUnlessAllowed)
{
    writeConfig({});
    start();
    auto* delegate = webView().delegate();
    PlatformNavigationAction action = navigation("https://example.org/popup");
    action.frame = NavigationFrame::NewWindow;
    // Returning no view tells the web view that no window was made. The engine then loads the
    // address in the page's own view, so the link still leads somewhere.
    EXPECT_EQ(delegate->createWebView(webView(), action), nullptr);
    ASSERT_EQ(webView().loadedRequests().size(), 1u);
    EXPECT_EQ(webView().loadedRequests()[0].url.absoluteString(), "https://example.org/popup");

    // A request that targets the main frame never opens anything.
    action.frame = NavigationFrame::Main;
    EXPECT_EQ(delegate->createWebView(webView(), action), nullptr);
    // The count is still one: the request for the main frame was neither opened nor loaded a
    // second time.
    EXPECT_EQ(webView().loadedRequests().size(), 1u);
}

TEST_F(EngineTest, AllowedNewWindowOpensAChildWindowUntilClosed)
{
    writeConfig({ { "AllowNewWindows", "true" } });
    start();
    auto* delegate = webView().delegate();
    PlatformNavigationAction action = navigation("https://example.org/popup");
    action.frame = NavigationFrame::NewWindow;
    // The caller gets a plain pointer and does not own the view; it sits in a new window, whose
    // closing goes through webViewDidClose().
    PlatformWebView* created = delegate->createWebView(webView(), action);
    ASSERT_NE(created, nullptr);
    EXPECT_NE(created, &webView());
    ASSERT_EQ(views.windows().size(), 1u);
    EXPECT_EQ(views.windows()[0]->contentView(), created);
    EXPECT_TRUE(views.windows()[0]->isVisible());
    EXPECT_EQ(engine().uiDelegate()->openWindowCount(), 1u);
    // The opener keeps its page, unlike in the case where new windows are not allowed.
    EXPECT_TRUE(webView().loadedRequests().empty());

    delegate->webViewDidClose(*created);
    EXPECT_EQ(engine().uiDelegate()->openWindowCount(), 0u);
    // Anything that closing the window has put off runs here, while the engine and the views still
    // exist.
    dispatcher.runPending();
}

// The byte path is offered to the engine's own page only: the document of the origin it
// serves, in its own web view; a new page or a lost content process drops what it held.
TEST_F(EngineTest, ByteChannelServesOnlyTheEnginesOwnPage)
{
    const std::string document(32, 'd');
    struct Case {
        // "committed" is the address the web view itself reports, "documentOrigin" what the
        // request says. Both have to match the origin served in the current mode: the fourth case
        // names the right origin from the wrong page and gets nothing.
        const char* what;
        std::map<std::string, std::string> preferences;
        std::string committed;
        std::string documentOrigin;
        bool opens;
    } cases[] = {
        { "a file page in file mode", {}, "file:///bundle/www/index.html", "file://", true },
        { "the app scheme's page", { { "scheme", "app" } }, "app://localhost/index.html", "app://localhost", true },
        { "a foreign page in the main frame", { { "scheme", "app" } }, "https://example.org/", "https://example.org", false },
        { "a foreign page that names the served origin", { { "scheme", "app" } }, "https://example.org/", "app://localhost",
            false },
        { "a file page in scheme mode", { { "scheme", "app" } }, "file:///bundle/www/index.html", "file://", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeConfig(c.preferences);
        start();
        webView().commitNavigation(*Url::parse(c.committed));
        webView().requestByteChannel(document, c.documentOrigin);
        // An opened channel sends the page exactly one token. A refusal sends none, and the
        // channel stays closed.
        ASSERT_EQ(webView().sentTokens().size(), c.opens ? 1u : 0u);
        EXPECT_EQ(controller->byteChannel()->isOpen(), c.opens);
        controller->tearDown();
        controller.reset();
    }

    writeConfig({ { "AllowNewWindows", "true" } });
    start();
    // Held separately because the channel is looked at again after the controller has been torn
    // down.
    auto channel = controller->byteChannel();
    webView().commitNavigation(*Url::parse("file:///bundle/www/index.html"));
    // A window the page opened shares the content process but is not the bridge's page.
    PlatformNavigationAction action = navigation("https://example.org/popup");
    action.frame = NavigationFrame::NewWindow;
    // The cast gives access to the fake's own controls, with which this window can act as a page.
    auto* opened = dynamic_cast<FakePlatformWebView*>(webView().delegate()->createWebView(webView(), action));
    ASSERT_NE(opened, nullptr);
    // The window shows the very page that is entitled to the channel, so the refusal rests on
    // which web view is asking.
    opened->commitNavigation(*Url::parse("file:///bundle/www/index.html"));
    opened->requestByteChannel(document, "file://");
    EXPECT_TRUE(opened->sentTokens().empty());
    EXPECT_FALSE(channel->isOpen());

    webView().requestByteChannel(document, "file://");
    ASSERT_EQ(webView().sentTokens().size(), 1u);
    // The page must send this token along with its bytes. It is copied, as more tokens are added
    // to the list later.
    const std::string token = webView().sentTokens()[0].token;
    const Bytes bytes(100, 7);
    {
        LogCapture log;
        // The token is the right one, yet the bytes are dropped because they come from another
        // view. Each send moves its memory file away, so every call makes a new one.
        opened->sendPageBytes(token, std::string(32, '1'), std::move(*MemoryFile::withBytes(bytes.data(), bytes.size())));
        EXPECT_EQ(channel->pendingTransfers(), 0u) << "bytes from another window";
    }
    // The same token from the engine's own view is accepted, and the bytes wait in the channel as
    // one transfer until they are fetched or dropped.
    webView().sendPageBytes(token, std::string(32, '2'), std::move(*MemoryFile::withBytes(bytes.data(), bytes.size())));
    EXPECT_EQ(channel->pendingTransfers(), 1u);
    // The page that could have claimed the transfer is gone with its process, so the channel
    // closes and lets go of the bytes.
    webView().terminateWebContentProcess();
    EXPECT_FALSE(channel->isOpen());
    EXPECT_EQ(channel->pendingTransfers(), 0u);

    // After the loss a page has to be committed and ask again. It gets a new token, which is why
    // the last one in the list is used.
    webView().commitNavigation(*Url::parse("file:///bundle/www/index.html"));
    webView().requestByteChannel(document, "file://");
    webView().sendPageBytes(webView().sentTokens().back().token, std::string(32, '3'),
        std::move(*MemoryFile::withBytes(bytes.data(), bytes.size())));
    EXPECT_EQ(channel->pendingTransfers(), 1u);
    // Even a page of the same origin ends the channel, because the transfer belonged to the
    // document before it.
    webView().commitNavigation(*Url::parse("file:///bundle/www/other.html"));
    EXPECT_FALSE(channel->isOpen());
    EXPECT_EQ(channel->pendingTransfers(), 0u);
    // The engine going away detaches the channel: nothing opens any more.
    controller->tearDown();
    EXPECT_FALSE(channel->open(document, "file://"));
    dispatcher.runPending();
}

TEST(ConsoleForwarderTest, OneLinePerMessage)
{
    struct Case {
        Value body;
        std::string line;
    };
    // A log entry must stay on one line, so \r\n, \n and a lone \r each become a single written
    // \n, and other control characters become escapes, U+0085 among them; é is left as it is. An
    // array with one text is unwrapped, one with two is shown as JSON. The length 12 counts six
    // letters, the NUL and five letters, since the bare literal would end at the NUL.
    const std::vector<Case> cases {
        { "hello", "console: hello" },
        { "two\nlines\r\nhere\r", "console: two\\nlines\\nhere\\n" },
        { Value::array({ 1, "a" }), "console: [1,\"a\"]" },
        { "", "console: " },
        // The user script posts the text as the one element of an array, which keeps a NUL.
        { Value::array({ std::string("before\0after", 12) }), "console: before\\u0000after" },
        { Value::array({ "one\r\ntwo" }), "console: one\\ntwo" },
        { Value::array({ "a", "b" }), "console: [\"a\",\"b\"]" },
        { "tab\tesc\x1b[2J del\x7f nel\xc2\x85 \xc3\xa9", "console: tab\\tesc\\u001b[2J del\\u007f nel\\u0085 \xc3\xa9" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConsoleForwarder::formatLine(c.body), c.line);
    const auto script = ConsoleForwarder::userScript();
    // The script must be in place before the page's first console call, or early messages would be
    // missed.
    EXPECT_TRUE(script.atDocumentStart);
    EXPECT_TRUE(script.mainFrameOnly);
    EXPECT_NE(script.source.find("messageHandlers"), std::string::npos);
}

} // namespace
} // namespace tsr::testing
