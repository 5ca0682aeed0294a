/*
 * Checks how window and application events travel through the application delegate to
 * notifications and page scripts, and how command lines are parsed. The lifecycle is first tested
 * alone with a recording callback, then through delegates working on fake windows and web views.
 * Those tests launch a delegate, call the window's delegate as the platform would, and compare
 * what observers and the fake web view recorded. Ending the application has a fixed order: begin
 * termination, poll until the page has settled, then terminate.
 */
#include "HostTestSupport.h"

#include "host/AppDelegate.h"
#include "host/ApplicationLifecycle.h"
#include "host/HostOptions.h"
#include "host/TSRPageSettler.h"

#include <thread>
#include <utility>

namespace tsr::testing {
namespace {

// The lifecycle turns raw window events into state changes and posts the steps between, so an
// event that skips a state still yields a complete sequence.
TEST(ApplicationLifecycleTest, WindowEventsBecomeLifecycleNotificationsInOrder)
{
    using Step = std::function<void(ApplicationLifecycle&)>;
    const Step focusIn = [](ApplicationLifecycle& l) { l.windowFocusChanged(true); };
    const Step focusOut = [](ApplicationLifecycle& l) { l.windowFocusChanged(false); };
    const Step hide = [](ApplicationLifecycle& l) { l.windowHiddenChanged(true); };
    const Step show = [](ApplicationLifecycle& l) { l.windowHiddenChanged(false); };
    const Step quit = [](ApplicationLifecycle& l) { l.terminate(); };
    const std::string resign = notifications::WillResignActive;
    const std::string background = notifications::DidEnterBackground;
    const std::string foreground = notifications::WillEnterForeground;
    const std::string active = notifications::DidBecomeActive;
    const std::string terminate = notifications::WillTerminate;

    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> posted;
    };
    // Hiding a focused window posts resign before background, and focus from the background posts
    // foreground before active. An event that changes nothing posts nothing, and after termination
    // the lifecycle stays silent, even for a second terminate.
    const std::vector<Case> cases {
        { "focus comes and goes", { focusIn, focusOut, focusIn }, { active, resign, active } },
        { "minimise after losing focus", { focusIn, focusOut, hide }, { active, resign, background } },
        { "minimise while focused", { focusIn, hide }, { active, resign, background } },
        { "restore and focus", { focusIn, hide, show, focusIn }, { active, resign, background, foreground, active } },
        { "focus straight from the background", { focusIn, hide, focusIn }, { active, resign, background, foreground, active } },
        { "repeated events are not repeated", { focusIn, focusIn, hide, hide, focusOut }, { active, resign, background } },
        { "nothing after termination", { focusIn, quit, focusOut, hide, quit }, { active, terminate } },
        { "shown while never hidden", { show, focusOut }, {} },
    };
    for (const auto& c : cases) {
        std::vector<std::string> posted;
        // A new lifecycle per case starts neither active nor hidden, which is why "shown while
        // never hidden" expects an empty list.
        ApplicationLifecycle lifecycle([&](const char* name) { posted.push_back(name); });
        for (const auto& step : c.steps)
            step(lifecycle);
        EXPECT_EQ(posted, c.posted) << c.name;
    }
}

// Gives each test a main bundle with a freshly written configuration, which the delegates read
// when they launch.
class AppDelegateTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        writeConfig({});
        bundle = std::make_unique<Bundle>(bundleDir.path());
        Bundle::setMain(bundle.get());
    }
    // The main bundle is process-wide and set from a raw pointer, so it is cleared before the
    // fixture frees the object behind it.
    void TearDown() override { Bundle::setMain(nullptr); }
};

TEST_F(AppDelegateTest, LaunchCreatesWindowWithMainViewController)
{
    std::vector<std::string> viewEvents;
    auto& center = NotificationCenter::defaultCenter();
    // Both observers are registered before the launch, because the view appears during it.
    auto willAppear = center.addObserver(TSRViewWillAppearNotification, [&](const Notification&) { viewEvents.push_back("will"); });
    auto didAppear = center.addObserver(TSRViewDidAppearNotification, [&](const Notification&) { viewEvents.push_back("did"); });
    {
        // The inner scope ends the delegate while the observers and the vector they fill still
        // exist.
        AppDelegate delegate(views);
        delegate.applicationDidFinishLaunching();
        EXPECT_TRUE(log.contains("Quarry Tessara iOS platform version 7.1.1 is starting."));
        ASSERT_EQ(views.windows().size(), 1u);
        FakePlatformWindow& created = *views.windows()[0];
        EXPECT_EQ(created.title(), "Test App");
        EXPECT_TRUE(created.isVisible());
        // The delegate makes itself the window's delegate; the later tests depend on this to send
        // window events to it.
        EXPECT_EQ(created.delegate(), &delegate);
        ASSERT_TRUE(std::dynamic_pointer_cast<MainViewController>(delegate.viewController()));
        EXPECT_EQ(delegate.viewController()->window(), &created);
        EXPECT_EQ(created.contentView(), delegate.viewController()->webView());
        // The application's controller covers the web view until the first page load.
        EXPECT_EQ(created.launchViewOpacity(), 1.0);
        EXPECT_EQ(viewEvents, (std::vector<std::string> { "will", "did" }));

        // Window events run the page events through the lifecycle.
        created.delegate()->windowFocusChanged(true);
        EXPECT_EQ(delegate.lifecycle().state(), ApplicationLifecycle::State::Active);
    }
}

TEST_F(AppDelegateTest, PlainControllerWhenNoneWasSet)
{
    // The base class is used directly with no view controller set, so launching has to supply a
    // default one.
    TSRAppDelegate delegate(views);
    ASSERT_TRUE(delegate.didFinishLaunching());
    ASSERT_TRUE(delegate.viewController());
    EXPECT_FALSE(std::dynamic_pointer_cast<MainViewController>(delegate.viewController()));
    // A plain controller leaves its launch view transparent.
    EXPECT_EQ(views.windows()[0]->launchViewOpacity(), 0.0);
}

TEST_F(AppDelegateTest, IncomingUrlPostsBothNotifications)
{
    TSRAppDelegate delegate(views);
    std::vector<std::string> urls;
    std::vector<Value> dictionaries;
    auto& center = NotificationCenter::defaultCenter();
    auto plain = center.addObserver(TSRPluginHandleOpenURLNotification,
        [&](const Notification& note) { urls.push_back(std::any_cast<Url>(note.object).absoluteString()); });
    auto withSource = center.addObserver(TSRPluginHandleOpenURLWithAppSourceAndAnnotationNotification,
        [&](const Notification& note) { dictionaries.push_back(std::any_cast<Value>(note.object)); });

    // Without a URL the call reports false and posts nothing.
    EXPECT_FALSE(delegate.openURL(std::nullopt, Value::object()));
    EXPECT_TRUE(urls.empty());

    EXPECT_TRUE(delegate.openURL(Url::parse("myapp://a"), Value::object()));
    // The platform's entry point takes text and an optional source application, and ends in the
    // same two notifications as openURL.
    delegate.applicationOpenURL("myapp://b", std::string("org.example.other"));
    // Text that is not an absolute URL is refused before anything is posted.
    delegate.applicationOpenURL("not a url", std::nullopt);
    EXPECT_EQ(urls, (std::vector<std::string> { "myapp://a", "myapp://b" }));
    ASSERT_EQ(dictionaries.size(), 2u);
    EXPECT_EQ(dictionaries[0], (Value { { "url", "myapp://a" } }));
    // The source application appears in the dictionary only when one was given; the first entry,
    // opened with empty options, has just the url key.
    EXPECT_EQ(dictionaries[1], (Value { { "url", "myapp://b" }, { "sourceApplication", "org.example.other" } }));
}

TEST_F(AppDelegateTest, ShutdownTerminatesOnceAndMemoryWarningIsPosted)
{
    TSRAppDelegate delegate(views);
    delegate.didFinishLaunching();
    int terminations = 0;
    int warnings = 0;
    auto& center = NotificationCenter::defaultCenter();
    auto terminate = center.addObserver(notifications::WillTerminate, [&](const Notification&) { ++terminations; });
    auto memory = center.addObserver(notifications::DidReceiveMemoryWarning, [&](const Notification&) { ++warnings; });
    delegate.applicationDidReceiveMemoryWarning();
    delegate.applicationWillTerminate();
    // A second call must not post again: the lifecycle has already terminated.
    delegate.applicationWillTerminate();
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(terminations, 1);
}

// Records the host's view notifications, in order, with the size a transition carries.
struct ViewNotifications {
    ViewNotifications()
    {
        auto& center = NotificationCenter::defaultCenter();
        for (const char* name : { TSRViewWillAppearNotification, TSRViewDidAppearNotification,
                 TSRViewWillDisappearNotification, TSRViewDidDisappearNotification, TSRViewWillLayoutSubviewsNotification,
                 TSRViewDidLayoutSubviewsNotification, TSRViewWillTransitionToSizeNotification }) {
            // The callback captures this, so the recorder must stay at one address for as long as
            // its observers are registered.
            tokens.push_back(center.addObserver(name, [this](const Notification& note) {
                std::string entry = note.name;
                // The pointer form of any_cast yields null for another payload type instead of
                // throwing, so notifications without a size are recorded by name alone.
                if (const auto* size = std::any_cast<Value>(&note.object))
                    entry += " " + size->dump();
                posted.push_back(entry);
            }));
        }
    }
    // Returns the entries so far and empties the list, so each check sees only what happened since
    // the one before.
    std::vector<std::string> take() { return std::exchange(posted, {}); }

    std::vector<NotificationCenter::Token> tokens;
    std::vector<std::string> posted;
};

TEST_F(AppDelegateTest, WindowHideShowAndResizeMoveTheView)
{
    AppDelegate delegate(views);
    delegate.applicationDidFinishLaunching();
    // Created after the launch, so the view's first appearance is not in the list.
    ViewNotifications notes;
    auto* window = views.windows()[0];
    const std::string willDisappear = TSRViewWillDisappearNotification;
    const std::string didDisappear = TSRViewDidDisappearNotification;
    const std::string willAppear = TSRViewWillAppearNotification;
    const std::string didAppear = TSRViewDidAppearNotification;
    const std::string willLayout = TSRViewWillLayoutSubviewsNotification;
    const std::string didLayout = TSRViewDidLayoutSubviewsNotification;
    const std::string transition = TSRViewWillTransitionToSizeNotification;

    // Shown at launch already: showing again announces nothing.
    window->delegate()->windowHiddenChanged(false);
    EXPECT_TRUE(notes.take().empty());
    window->delegate()->windowHiddenChanged(true);
    // The repeated hide adds nothing: a single disappear pair is expected for both calls.
    window->delegate()->windowHiddenChanged(true);
    EXPECT_EQ(notes.take(), (std::vector<std::string> { willDisappear, didDisappear }));
    window->delegate()->windowHiddenChanged(false);
    EXPECT_EQ(notes.take(), (std::vector<std::string> { willAppear, didAppear }));

    // The first size lays the view out; a new one is a transition first.
    window->delegate()->windowContentSizeChanged(1024, 768);
    EXPECT_EQ(notes.take(), (std::vector<std::string> { willLayout, didLayout }));
    window->delegate()->windowContentSizeChanged(800, 600);
    // The size is dumped with its keys in alphabetical order and its numbers as floating point,
    // and the transition comes before the layout pair.
    EXPECT_EQ(notes.take(),
        (std::vector<std::string> { transition + R"( {"height":600.0,"width":800.0})", willLayout, didLayout }));
}

TEST_F(AppDelegateTest, ClosingTheWindowSendsThePageToTheBackgroundFirst)
{
    AppDelegate delegate(views);
    delegate.applicationDidFinishLaunching();
    auto* window = views.windows()[0];
    window->delegate()->windowFocusChanged(true);
    // Runs the work the launch and focus queued, then answers every script the page was sent, so
    // nothing outstanding mixes with the scripts counted below.
    dispatcher.runPending();
    while (views.lastWebView()->answerNext({})) { }
    ViewNotifications notes;
    // Only scripts after this position belong to the closing.
    const auto before = views.lastWebView()->scripts().size();

    // The window is still whole when it asks: the page hears resign and pause now.
    EXPECT_TRUE(window->delegate()->windowShouldClose());
    auto scripts = views.lastWebView()->scripts();
    // Exactly two scripts, resign and then pause; the indexing below relies on this count.
    ASSERT_EQ(scripts.size(), before + 2);
    EXPECT_NE(scripts[before].find("fireDocumentEvent('resign')"), std::string::npos);
    EXPECT_NE(scripts[before + 1].find("fireDocumentEvent('pause', null, true)"), std::string::npos);
    // The view's disappearance is announced only here, once the window has really closed, and not
    // when it asks.
    window->delegate()->windowDidClose();
    EXPECT_EQ(notes.take(),
        (std::vector<std::string> { TSRViewWillDisappearNotification, TSRViewDidDisappearNotification }));

    // The end of the application that follows does not send them again.
    delegate.applicationWillBeginTermination();
    EXPECT_EQ(views.lastWebView()->scripts().size(), before + 2);
    EXPECT_TRUE(notes.take().empty());
}

TEST_F(AppDelegateTest, EndingWaitsForThePageThenTerminates)
{
    AppDelegate delegate(views);
    delegate.applicationDidFinishLaunching();
    auto* window = views.windows()[0];
    window->delegate()->windowFocusChanged(true);
    // Settling depends on answers from the page, so the scripts of the launch are run and answered
    // first; otherwise they would count as unanswered later.
    dispatcher.runPending();
    auto& page = *views.lastWebView();
    while (page.answerNext({})) { }
    int terminations = 0;
    auto terminate = NotificationCenter::defaultCenter().addObserver(
        notifications::WillTerminate, [&](const Notification&) { ++terminations; });

    delegate.applicationWillBeginTermination();
    auto scripts = page.scripts();
    // Guards the size() - 2 below, which would wrap around on a shorter list.
    ASSERT_GE(scripts.size(), 2u);
    EXPECT_NE(scripts[scripts.size() - 2].find("fireDocumentEvent('resign')"), std::string::npos);
    EXPECT_NE(scripts.back().find("fireDocumentEvent('pause', null, true)"), std::string::npos);

    // Not settled while the page has not answered what it was sent.
    EXPECT_FALSE(delegate.applicationHasSettled());
    // Time alone is not enough: the quiet period passes, but the page has answered nothing since
    // the events were sent.
    std::this_thread::sleep_for(TSRPageSettler::kQuietPeriod);
    EXPECT_FALSE(delegate.applicationHasSettled());
    // The page answers the events, and the pause handler sends a command: still busy.
    while (page.answerNext({})) { }
    // A message from the page counts as activity whether or not a service of that name exists, so
    // the wait starts over.
    page.postMessage("tessara", Value::array({ "Echo1", "NoSuchService", "save", Value::array() }));
    EXPECT_FALSE(delegate.applicationHasSettled());
    // Quiet from now on: once a round trip confirms it and the quiet time has passed, the
    // application may end.
    bool settled = false;
    // The deadline turns a page that never settles into a failure instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!settled && std::chrono::steady_clock::now() < deadline) {
        // Every turn answers what the page was sent, including the settler's own round trip,
        // before asking again. The short sleep lets the quiet period pass in real time.
        while (page.answerNext({})) { }
        settled = delegate.applicationHasSettled();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(settled);
    // Settling only permits the end. The terminate notification waits for the explicit call below.
    EXPECT_EQ(terminations, 0);
    delegate.applicationWillTerminate();
    EXPECT_EQ(terminations, 1);
}

TEST(HostOptionsTest, CommandLines)
{
    // The list excludes the program name, so its first plain argument is the bundle directory.
    auto parse = [](std::vector<std::string> arguments) { return HostOptions::parse(arguments); };
    auto full = parse({ "app", "--headless", "--quit-after", "2.5", "--screenshot", "shot.png", "--open-url", "x://1",
        "--non-unique", "--bridge-script", "js/tessara.js", "y://2" });
    ASSERT_TRUE(full.options) << full.error;
    EXPECT_EQ(full.options->bundleDirectory, "app");
    EXPECT_TRUE(full.options->headless);
    EXPECT_EQ(full.options->quitAfterSeconds, 2.5);
    EXPECT_EQ(full.options->screenshot, std::filesystem::path("shot.png"));
    EXPECT_EQ(full.options->openURLs, (std::vector<std::string> { "x://1", "y://2" }));
    EXPECT_TRUE(full.options->nonUnique);
    EXPECT_EQ(full.options->bridgeScript, std::filesystem::path("js/tessara.js"));
    // Without the option the bridge script stays unset, which differs from an empty path.
    EXPECT_FALSE(parse({ "app" }).options->bridgeScript);

    // Refused are a missing bundle directory, an option at the end without its value, a delay that
    // is not a number or is negative, and an unknown option.
    const std::vector<std::vector<std::string>> refused {
        {},
        { "--headless" },
        { "app", "--quit-after" },
        { "app", "--quit-after", "soon" },
        { "app", "--quit-after", "-1" },
        { "app", "--screenshot" },
        { "app", "--open-url" },
        { "app", "--bridge-script" },
        { "app", "--fullscreen" },
    };
    for (const auto& arguments : refused) {
        auto result = parse(arguments);
        EXPECT_FALSE(result.options);
        EXPECT_FALSE(result.error.empty());
    }
    // Help needs no bundle directory, unlike "--headless" alone, which is refused above.
    EXPECT_TRUE(parse({ "--help" }).options->help);
}

} // namespace
} // namespace tsr::testing
