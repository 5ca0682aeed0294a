/*
 * Follows the view controller from start-up to tear-down in a host with a fake window, web view
 * and manual dispatcher. start() reads config.xml, picks the engine and loads the start page, and
 * the launch view covers the web view until that load finishes. Application notifications then
 * become page events, restore a lost page or empty the temporary folder. Since time and queued
 * work move only when a test advances the dispatcher, each test can look at the state between two
 * steps. Configuration has to be written before start().
 */
#include "HostTestSupport.h"

#include "core/TSRCommandQueue.h"
#include "host/TSRLaunchScreen.h"

#include <fstream>

namespace tsr::testing {
namespace {

using namespace std::chrono_literals;

using ViewControllerTest = HostFixture;

// Engine choice: which class runs and the name it is registered under.
TEST_F(ViewControllerTest, EngineChoiceAndRegistrationName)
{
    struct Case {
        std::map<std::string, std::string> preferences;
        std::string registeredAs;
    };
    // The preference decides the name in the registry even when its class cannot serve as an
    // engine; the object found under "NoSuchEngine" or "TSRLogger" is then a TSRWebViewEngine.
    const std::vector<Case> cases {
        { {}, "TSRWebViewEngine" },
        { { { "TessaraWebViewEngine", "NoSuchEngine" } }, "NoSuchEngine" },
        // A class that exists but is not an engine is passed over as well.
        { { { "TessaraWebViewEngine", "TSRLogger" } }, "TSRLogger" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.registeredAs);
        writeConfig(c.preferences);
        start();
        auto registered = controller->registry().pluginForClassName(c.registeredAs);
        ASSERT_TRUE(registered);
        EXPECT_EQ(registered->className(), "TSRWebViewEngine");
        EXPECT_EQ(std::dynamic_pointer_cast<TSRWebViewEngineProtocol>(registered), controller->webViewEngine());
        EXPECT_EQ(controller->webView(), &webView());
        // Each case ends its own controller before the next start(), so no engine or registration
        // carries over.
        controller->tearDown();
        controller.reset();
    }
}

TEST_F(ViewControllerTest, DefaultEngineThatIsNoEngineStopsStartUp)
{
    // A requested engine that does not fit falls back to the default one, but for the default
    // there is nothing further to fall back to, so start-up throws.
    writeConfig({ { "TessaraDefaultWebViewEngine", "TSRLogger" } });
    try {
        start();
        FAIL() << "start-up went on";
    } catch (const TSRInternalInconsistency& error) {
        EXPECT_STREQ(error.what(), "we expected the default web view engine to conform to the TSRWebViewEngineProtocol");
    }
}

TEST_F(ViewControllerTest, ConfigurationProblemsStopStartUp)
{
    // No config.xml at all.
    try {
        start();
        FAIL() << "start-up went on without config.xml";
    } catch (const TSRInternalInconsistency& error) {
        EXPECT_STREQ(error.what(), "ERROR: config.xml not found in the main bundle!");
    }
    // Start-up has thrown, so whatever start() left in the controller is dropped before the next
    // attempt.
    controller.reset();

    try {
        // The callback adjusts the controller before the configuration is read. An absolute path
        // is used as it stands and has an error text of its own, different from that of a file
        // missing in the bundle.
        start([](TSRViewController& c) { c.setConfigFile("/nonexistent/config.xml"); });
        FAIL() << "start-up went on with a missing absolute config file";
    } catch (const TSRInternalInconsistency& error) {
        EXPECT_STREQ(error.what(),
            "ERROR: /nonexistent/config.xml does not exist. Please run tessara-ios/bin/tessara_plist_to_config_xml "
            "path/to/project.");
    }
    controller.reset();

    bundleDir.write("config.xml", "<widget>\n<preference name='a' value='b'>\n</widget>");
    try {
        start();
        FAIL() << "start-up went on after a parse error";
    } catch (const TSRInternalInconsistency& error) {
        EXPECT_EQ(std::string(error.what()).rfind("config.xml parse error line 3", 0), 0u) << error.what();
    }
}

TEST_F(ViewControllerTest, StartPageLoadsAsFileWithQueryAndFragmentKept)
{
    writeConfig({}, "index.html?mode=demo#top");
    start();
    ASSERT_EQ(webView().loadedFiles().size(), 1u);
    const auto& load = webView().loadedFiles().front();
    // The query and fragment are set apart before the file is looked up, and put back on the URL
    // afterwards. Otherwise a file named "index.html?mode=demo#top" would be sought and not found.
    EXPECT_EQ(load.url.absoluteString(), "file://" + (www() / "index.html").string() + "?mode=demo#top");
    // Read access covers the whole web folder, so the page can load its scripts and styles beside
    // it.
    EXPECT_EQ(load.readAccessURL.absoluteString(), "file://" + www().string() + "/");
    EXPECT_TRUE(webView().loadedRequests().empty());
    // The web view stays hidden under the launch view until the page has loaded.
    EXPECT_TRUE(webView().isHidden());
    EXPECT_EQ(window.contentView(), &webView());
}

TEST_F(ViewControllerTest, StartPageWithSchemeIsLoadedAsGiven)
{
    writeConfig({}, "https://example.org/app/start?x=1");
    // The folder "elsewhere" does not exist. The load succeeds regardless, because a start page
    // with a scheme is not resolved against the web folder.
    start([](TSRViewController& c) { c.setWwwFolderName("elsewhere"); });
    ASSERT_EQ(webView().loadedRequests().size(), 1u);
    EXPECT_EQ(webView().loadedRequests()[0].url.absoluteString(), "https://example.org/app/start?x=1");
    EXPECT_EQ(webView().loadedRequests()[0].timeoutInterval, 20.0);
}

TEST_F(ViewControllerTest, StartPageSetBeforeLoadingWinsOverConfiguration)
{
    // The page must exist, or the test would end in the error text for a missing start page
    // instead.
    bundleDir.write("www/other.html", "<p>other</p>");
    writeConfig({}, "index.html");
    start([](TSRViewController& c) { c.setStartPage("other.html"); });
    ASSERT_EQ(webView().loadedFiles().size(), 1u);
    EXPECT_EQ(webView().loadedFiles()[0].url.lastPathComponent(), "other.html");
}

TEST_F(ViewControllerTest, MissingStartPageShowsErrorText)
{
    writeConfig({}, "missing.html");
    start();
    // The page is named relative to the bundle, and the same text goes both to the log and into
    // the web view.
    const std::string text = "ERROR: Start Page at 'www/missing.html' was not found.";
    EXPECT_TRUE(log.contains(text));
    ASSERT_EQ(webView().loadedHTML().size(), 1u);
    EXPECT_EQ(webView().loadedHTML()[0], "<html><body> " + text + " </body></html>");
}

TEST_F(ViewControllerTest, MissingStartPageWithErrorUrlLoadsErrorPage)
{
    bundleDir.write("www/error.html", "<p>error</p>");
    writeConfig({ { "ErrorUrl", "error.html" } }, "missing.html");
    start();
    // With an ErrorUrl the message travels in the error page's query instead of being shown as
    // HTML text.
    EXPECT_TRUE(webView().loadedHTML().empty());
    ASSERT_EQ(webView().loadedFiles().size(), 1u);
    const Url& url = webView().loadedFiles()[0].url;
    EXPECT_EQ(url.path(), (www() / "error.html").string());
    ASSERT_TRUE(url.query());
    EXPECT_EQ(percentDecode(*url.query()), "error=ERROR: Start Page at 'www/missing.html' was not found.");
    // The query must be percent-encoded: the decoded message contains spaces, the raw one may not.
    EXPECT_EQ(url.query()->find(' '), std::string::npos);
    EXPECT_TRUE(log.contains(url.absoluteString()));
}

TEST_F(ViewControllerTest, OrientationsFromBundleInformation)
{
    // A missing value and a list without one usable entry both give portrait, 1. Unknown names and
    // entries that are not strings are skipped, not reported.
    EXPECT_EQ(TSRViewController::parseInterfaceOrientations(Value()), std::vector<int> { 1 });
    EXPECT_EQ(TSRViewController::parseInterfaceOrientations(Value::array({ "Sideways", 7 })), std::vector<int> { 1 });
    // The result keeps the order of the list and is not sorted: left is 4, right is 3, upside down
    // is 2.
    EXPECT_EQ(TSRViewController::parseInterfaceOrientations(Value::array({ "UIInterfaceOrientationLandscapeLeft",
                  "UIInterfaceOrientationLandscapeRight", "UIInterfaceOrientationPortraitUpsideDown" })),
        (std::vector<int> { 4, 3, 2 }));
    writeConfig({});
    start();
    // The mask has one bit for each orientation number, so portrait alone is 1 << 1, which is 2.
    EXPECT_EQ(controller->supportedInterfaceOrientations(), 1u << 1);
}

// The launch view: opaque after start-up, faded out after the first page load.
TEST_F(ViewControllerTest, LaunchViewFadesAfterFirstPageLoad)
{
    writeConfig({ { "FadeSplashScreenDuration", "100" } });
    start();
    EXPECT_EQ(window.launchViewOpacity(), 1.0);
    EXPECT_TRUE(window.animations().empty());
    webView().finishNavigation();
    EXPECT_FALSE(webView().isHidden());
    ASSERT_EQ(window.animations().size(), 1u);
    EXPECT_EQ(window.animations()[0].target, 0.0);
    // Shorter fades are raised to 250 milliseconds.
    EXPECT_EQ(window.animations()[0].duration, 250ms);
    EXPECT_EQ(webView().focusCount(), 1);
}

TEST_F(ViewControllerTest, LaunchViewWaitsForSplashScreenDelay)
{
    writeConfig({ { "SplashScreenDelay", "3000" }, { "FadeSplashScreenDuration", "600" } });
    start();
    webView().finishNavigation();
    // One millisecond short of the 3000 configured nothing may move; the next one starts the fade.
    // Its 600 ms lie above the lower limit of 250 and are kept.
    dispatcher.advance(2999ms);
    EXPECT_TRUE(window.animations().empty());
    dispatcher.advance(1ms);
    ASSERT_EQ(window.animations().size(), 1u);
    EXPECT_EQ(window.animations()[0].duration, 600ms);
}

TEST_F(ViewControllerTest, LaunchViewStaysUntilPageHidesIt)
{
    writeConfig({ { "AutoHideSplashScreen", "false" } }, "index.html",
        "<feature name='LaunchScreen'><param name='ios-package' value='TSRLaunchScreen'/></feature>");
    start();
    webView().finishNavigation();
    // Ten seconds stand for any wait: with automatic hiding off, neither the page load nor time
    // starts a fade.
    dispatcher.advance(10s);
    EXPECT_TRUE(window.animations().empty());
    EXPECT_EQ(window.launchViewOpacity(), 1.0);

    // The message names the plugin second, the method third and the arguments last. The name is
    // that of the feature declared above, without which the command would find no plugin.
    controller->commandQueue()->executeMessage(Value::array({ "INVALID", "LaunchScreen", "hide", Value::array() }));
    ASSERT_EQ(window.animations().size(), 1u);
    EXPECT_EQ(window.animations()[0].target, 0.0);
    controller->commandQueue()->executeMessage(Value::array({ "INVALID", "LaunchScreen", "show", Value::array() }));
    ASSERT_EQ(window.animations().size(), 2u);
    EXPECT_EQ(window.animations()[1].target, 1.0);
}

TEST_F(ViewControllerTest, ColoursComeFromNamedColours)
{
    bundleDir.write("Assets.xcassets/BackgroundColor.colorset/Contents.json",
        R"({"colors":[{"color":{"components":{"red":"0x10","green":"0x20","blue":"0x30","alpha":"1.000"}}}]})");
    writeConfig({});
    start();
    // The components are packed as red, green, blue, alpha, one byte each: 0x10, 0x20, 0x30 and an
    // alpha of 1.000 as 0xFF give 0x102030FF.
    EXPECT_EQ(webView().backgroundColor(), 0x102030FFu);
    // Without a launch colour the launch view takes the background colour.
    EXPECT_EQ(window.launchColor(), 0x102030FFu);

    // Colours are picked up during start-up, so the new one needs a second start. config.xml and
    // the background colour are still in the bundle, and the launch colour now takes precedence
    // for the launch view.
    controller->tearDown();
    controller.reset();
    bundleDir.write("Assets.xcassets/SplashScreenBackgroundColor.colorset/Contents.json",
        R"({"colors":[{"color":{"components":{"red":"0xFF","green":"0x00","blue":"0x00","alpha":"1.000"}}}]})");
    start();
    EXPECT_EQ(window.launchColor(), 0xFF0000FFu);
}

// Application events reach the page in order: resign and pause at once, resume and active
// through the command delegate's deferral.
TEST_F(ViewControllerTest, ApplicationEventsBecomePageEventsInOrder)
{
    writeConfig({});
    start();
    // A page without a title counts as lost and would be reloaded on return to the foreground,
    // which would spoil the last two checks.
    webView().setTitle("Start");
    auto& center = NotificationCenter::defaultCenter();
    // Work left over from start-up runs now, so that what is queued later comes from the events
    // below.
    dispatcher.runPending();

    center.post(notifications::WillResignActive);
    center.post(notifications::DidEnterBackground);
    // No dispatcher run comes before this: both scripts must already be out, since an application
    // going to the background may get no later chance.
    auto scripts = webView().scripts();
    ASSERT_GE(scripts.size(), 2u);
    EXPECT_NE(scripts[scripts.size() - 2].find("tessara.fireDocumentEvent('resign');"), std::string::npos);
    EXPECT_NE(scripts.back().find("tessara.fireDocumentEvent('pause', null, true);"), std::string::npos);
    // The page answers both, as a real page does (the engine holds later scripts while two
    // are unanswered).
    while (webView().answerNext({})) { }

    center.post(notifications::WillEnterForeground);
    center.post(notifications::DidBecomeActive);
    // Nothing is sent yet: resume and active are queued, and both appear in their order once the
    // dispatcher runs.
    EXPECT_TRUE(scriptsWith("fireDocumentEvent('resume')").empty());
    dispatcher.runPending();
    scripts = webView().scripts();
    ASSERT_GE(scripts.size(), 4u);
    EXPECT_NE(scripts[scripts.size() - 2].find("tessara.fireDocumentEvent('resume');"), std::string::npos);
    EXPECT_NE(scripts.back().find("tessara.fireDocumentEvent('active');"), std::string::npos);
    // A web view with a page is not reloaded.
    EXPECT_EQ(webView().loadedFiles().size(), 1u);
    EXPECT_EQ(webView().reloads(), 0);
}

TEST_F(ViewControllerTest, LostPageIsLoadedAgainOnApplicationEvent)
{
    writeConfig({});
    start();
    webView().setTitle("Start");
    // The title is still set, so the blank address alone is what marks the page as lost.
    webView().setURL(Url::parse("about:blank"));
    NotificationCenter::defaultCenter().post(notifications::DidBecomeActive);
    ASSERT_EQ(webView().loadedFiles().size(), 2u);
    EXPECT_EQ(webView().loadedFiles()[1].url.lastPathComponent(), "index.html");
    // The start page is back after the first recovery, so a further check finds nothing to do and
    // returns false.
    EXPECT_FALSE(controller->checkAndReinitViewUrl());
}

TEST_F(ViewControllerTest, TerminationEmptiesTemporaryDirectory)
{
    writeConfig({});
    start();
    bundleDir.write("tmp/photo.jpg", "jpeg");
    // The nested file shows that folders are removed with all they hold, while tmp itself stays
    // for the next start.
    bundleDir.write("tmp/nested/deeper/file.txt", "text");
    NotificationCenter::defaultCenter().post(notifications::WillTerminate);
    EXPECT_TRUE(std::filesystem::is_directory(bundleDir.path() / "tmp"));
    EXPECT_TRUE(std::filesystem::is_empty(bundleDir.path() / "tmp"));
}

TEST_F(ViewControllerTest, MemoryWarningIsHeldWhilePluginIsBusy)
{
    writeConfig({}, "index.html", "<feature name='Logger'><param name='ios-package' value='TSRLogger'/></feature>");
    start();
    // True means that the purge went ahead, as no plugin reported work in progress.
    EXPECT_TRUE(controller->didReceiveMemoryWarning());
    // This creates the plugin if need be; without onload it is not there from the start, and the
    // flag needs an instance to be set on.
    auto logger = controller->registry().getCommandInstance("Logger");
    ASSERT_TRUE(logger);
    logger->setHasPendingOperation(true);
    EXPECT_FALSE(controller->didReceiveMemoryWarning());
    // The line names the plugin by its class, TSRLogger, not by the feature name Logger it was
    // asked for.
    EXPECT_TRUE(log.contains("Plugin 'TSRLogger' has a pending operation, memory purge is delayed for "
                             "didReceiveMemoryWarning."));
}

TEST_F(ViewControllerTest, TearDownDisposesPluginsAndReleasesTheEngine)
{
    writeConfig({}, "index.html", "<feature name='Logger'><param name='ios-package' value='TSRLogger'/></feature>");
    start();
    // The test's own reference keeps the plugin alive past tear-down, which makes it possible to
    // see that its links to the controller and the command delegate were cut.
    auto logger = controller->registry().getCommandInstance("Logger");
    ASSERT_TRUE(logger->viewController());
    controller->tearDown();
    EXPECT_FALSE(logger->viewController());
    EXPECT_FALSE(logger->commandDelegate());
    EXPECT_TRUE(controller->registry().pluginObjects().empty());
    EXPECT_EQ(window.contentView(), nullptr);
    EXPECT_FALSE(controller->webViewEngine());
}

} // namespace
} // namespace tsr::testing
