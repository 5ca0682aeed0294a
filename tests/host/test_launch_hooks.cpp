// Launch hooks and application actions of plugin packages, run by the application delegate.
#include "HostTestSupport.h"

#include "core/TSRApplicationHooks.h"
#include "host/AppDelegate.h"

namespace tsr::testing {
namespace {

// Keeps the hooks and the recorded order in the fixture, so both outlive the delegates that point
// to them.
class LaunchHookTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        writeConfig({});
        bundle = std::make_unique<Bundle>(bundleDir.path());
        Bundle::setMain(bundle.get());
    }
    void TearDown() override { Bundle::setMain(nullptr); }

    TSRApplicationHooks hooks;
    std::vector<std::string> order;
};

// A delegate whose own launch work records itself and answers what the test asks.
class RecordingDelegate : public TSRAppDelegate {
public:
    RecordingDelegate(PlatformViewFactory& views, std::vector<std::string>& order, bool answer)
        : TSRAppDelegate(views)
        , m_order(order)
        , m_answer(answer)
    {
    }
    // Recorded to show which entry point ran: launching through the platform interface calls this
    // first, while calling finishLaunching directly does not.
    bool willFinishLaunching() override
    {
        m_order.push_back("will");
        return true;
    }
    bool didFinishLaunching() override
    {
        m_order.push_back("own launch");
        // The base launch still has to run, since it creates the window and view controller the
        // tests use. Its result is dropped in favour of the answer the test chose.
        TSRAppDelegate::didFinishLaunching();
        return m_answer;
    }

private:
    std::vector<std::string>& m_order;
    bool m_answer;
};

TEST_F(LaunchHookTest, HooksRunBeforeTheDelegatesOwnLaunchWorkWhoseResultPassesThrough)
{
    // Both answers are tried, because a delegate that simply returned true would pass with one.
    for (const bool answer : { true, false }) {
        order.clear();
        // Hooks from the previous round captured that round's locals by reference, so they must go
        // before the next launch calls them.
        hooks.removeAll();
        Value seen;
        // The view factory keeps windows from earlier rounds, so the hook compares with this count
        // and not with zero.
        const std::size_t windowsBefore = views.windows().size();
        hooks.addLaunchHook([&](const Value& options) {
            // The delegate's own work has not started: no window yet.
            order.push_back(views.windows().size() == windowsBefore ? "hook 1" : "hook 1 late");
            seen = options;
        });
        hooks.addLaunchHook([&](const Value&) { order.push_back("hook 2"); });
        RecordingDelegate delegate(views, order, answer);
        delegate.setApplicationHooks(&hooks);
        const Value options = Value::object({ { "action", Value::object({ { "name", "n" }, { "target", "t" } }) } });
        EXPECT_EQ(delegate.finishLaunching(options), answer);
        EXPECT_EQ(order, (std::vector<std::string> { "hook 1", "hook 2", "own launch" }));
        EXPECT_EQ(seen, options);
        EXPECT_EQ(delegate.launchOptions(), options);
        delegate.viewController()->tearDown();
    }
}

TEST_F(LaunchHookTest, DelegateWithoutLaunchWorkOfItsOwnStillLaunchesAfterTheHooks)
{
    bool hookRan = false;
    // A launch without options reaches the hooks as an empty dictionary, so a hook can look up
    // keys without checking for null.
    hooks.addLaunchHook([&](const Value& options) {
        hookRan = true;
        EXPECT_EQ(options, Value::object());
    });
    TSRAppDelegate delegate(views);
    delegate.setApplicationHooks(&hooks);
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(hookRan);
    ASSERT_EQ(views.windows().size(), 1u);
    EXPECT_TRUE(views.windows()[0]->isVisible());
}

TEST_F(LaunchHookTest, ApplicationLaunchedWithOptionsRunsWillFinishThenHooksThenItsLaunch)
{
    // The action is dumped as JSON, so the string x is recorded with its quotes.
    hooks.addLaunchHook([&](const Value& options) { order.push_back("hook " + options.value("action", Value()).dump()); });
    RecordingDelegate delegate(views, order, true);
    delegate.setApplicationHooks(&hooks);
    // Called through the interface the platform uses, to cover the whole sequence from will-finish
    // to the delegate's own launch.
    PlatformApplicationDelegate& platformDelegate = delegate;
    platformDelegate.applicationDidFinishLaunchingWithOptions(Value::object({ { "action", "x" } }));
    EXPECT_EQ(order, (std::vector<std::string> { "will", "hook \"x\"", "own launch" }));
    // Launch options that are not a dictionary are replaced by an empty one.
    RecordingDelegate second(views, order, true);
    second.setApplicationHooks(&hooks);
    second.finishLaunching(Value("not a dictionary"));
    EXPECT_EQ(second.launchOptions(), Value::object());
    delegate.viewController()->tearDown();
    second.viewController()->tearDown();
}

TEST_F(LaunchHookTest, ActionsReachTheirHandlerAndBringTheWindowForward)
{
    std::vector<std::string> targets;
    hooks.addAction("push-opened", [&](const std::string& target) { targets.push_back(target); });
    hooks.addAction("other", [&](const std::string&) { targets.push_back("other"); });
    TSRAppDelegate delegate(views);
    delegate.setApplicationHooks(&hooks);
    // The names come back in alphabetical order, not in the order they were added: "other"
    // precedes "push-opened".
    EXPECT_EQ(delegate.applicationActionNames(), (std::vector<std::string> { "other", "push-opened" }));
    delegate.applicationDidFinishLaunching();
    FakePlatformWindow& window = *views.windows()[0];
    // The window is closed first so that its being visible afterwards can only come from the
    // action.
    window.close();
    ASSERT_FALSE(window.isVisible());

    delegate.applicationDidActivateAction("push-opened", "{\"id\":1}");
    // The target reaches the handler as the text it was, even when it looks like JSON, and the
    // handler of the other action is not called.
    EXPECT_EQ(targets, (std::vector<std::string> { "{\"id\":1}" }));
    EXPECT_TRUE(window.isVisible());

    window.close();
    // An action without a handler is logged and goes no further: the window stays hidden and no
    // target is recorded.
    delegate.applicationDidActivateAction("missing", "x");
    EXPECT_TRUE(log.contains("ERROR: no handler for the application action 'missing'"));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(targets.size(), 1u);
}

} // namespace
} // namespace tsr::testing
