/*
 * Drives the plugin registry, the navigation decision, the start-up timer and the plugin links
 * through a FakeHost. Tests that look plugins up put a service-to-class entry in pluginsMap(),
 * have the class registered with the shared TSRPluginFactory, and call getCommandInstance, which
 * builds the plugin or returns the one it already holds. Other tests construct plugins directly
 * from the host's engine pointer and then post notifications or register them by hand. The
 * factory, the notification centre and CountingPlugin::created outlive a single test, so the
 * fixture resets the counter and takes its class names back after each one.
 */
#include "TestSupport.h"

#include "base/LogCapture.h"
#include "base/NotificationCenter.h"
#include "core/TSRNavigationPolicy.h"
#include "core/TSRPluginRegistry.h"
#include "core/TSRTimer.h"
#include "platform/testing/FakeHost.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using namespace tsr;
using namespace tsr::testing;

namespace {

class CountingPlugin : public TSRPlugin {
public:
    explicit CountingPlugin(std::weak_ptr<TSRWebViewEngineProtocol> engine)
        : TSRPlugin(std::move(engine))
    {
        ++created;
    }
    std::string className() const override { return "CountingPlugin"; }
    void pluginInitialize() override { ++initialized; }
    void onAppTerminate() override { ++terminated; }
    void handleOpenURL(const Url& url) override { openedURLs.push_back(url.absoluteString()); }
    // Static, so constructions can be counted even when a test holds no instance; this is how a
    // second, unwanted creation shows. The value carries over between tests in one process, hence
    // the reset in SetUp.
    static inline int created = 0;
    int initialized = 0;
    int terminated = 0;
    std::vector<std::string> openedURLs;
};

// Answers every request with a fixed value and first writes "yes" or "no" to a vector owned by the
// test. The vector shows both who was asked and who was not, so it has to be alive whenever the
// hook is called.
class PolicyPlugin : public TSRPlugin, public TSRNavigationPolicyHook {
public:
    PolicyPlugin(std::weak_ptr<TSRWebViewEngineProtocol> engine, bool answer, std::vector<std::string>* asked)
        : TSRPlugin(std::move(engine)), m_answer(answer), m_asked(asked) { }
    bool shouldOverrideLoadWithRequest(const TSRURLRequest&, int) override
    {
        m_asked->push_back(m_answer ? "yes" : "no");
        return m_answer;
    }

private:
    bool m_answer;
    std::vector<std::string>* m_asked;
};

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CountingPlugin::created = 0;
        TSRPluginFactory::shared().registerClass<CountingPlugin>("CountingPlugin");
        host = FakeHost::create();
    }
    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT has left a test early, so the names are
        // released in that case too. The prefixed name is registered by one test only; for the
        // others this is a request to remove a name that is not there.
        TSRPluginFactory::shared().unregisterClass("CountingPlugin");
        TSRPluginFactory::shared().unregisterClass("MyApp.PrefixedPlugin");
    }
    std::shared_ptr<FakeHost> host;
};

} // namespace

TEST_F(RegistryTest, ServiceNamesInAnyCaseGiveOneInstance)
{
    host->registry().pluginsMap()["counter"] = "CountingPlugin";
    // Two services name the same class. The instance belongs to the class and not to the service,
    // so "alias" must give back the plugin that "counter" created.
    host->registry().pluginsMap()["alias"] = "CountingPlugin";
    auto a = host->registry().getCommandInstance("counter");
    ASSERT_TRUE(a);
    EXPECT_EQ(host->registry().getCommandInstance("Counter"), a);
    EXPECT_EQ(host->registry().getCommandInstance("COUNTER"), a);
    EXPECT_EQ(host->registry().getCommandInstance("alias"), a);
    EXPECT_EQ(CountingPlugin::created, 1);
    // Four successful lookups, but pluginInitialize ran once: it belongs to creation, not to
    // lookup.
    EXPECT_EQ(std::static_pointer_cast<CountingPlugin>(a)->initialized, 1);
    EXPECT_EQ(a->viewController(), host);
    EXPECT_EQ(a->commandDelegate(), host->commandDelegate());
}

TEST_F(RegistryTest, UnknownServicesAndClasses)
{
    LogCapture log;
    EXPECT_FALSE(host->registry().getCommandInstance("unmapped"));
    // A service with no map entry gives null without a log line. Only a service that is mapped to
    // a class the factory does not know is reported, and the message repeats the name as the
    // caller spelled it ("Ghost"), not the map key ("ghost").
    EXPECT_TRUE(log.lines().empty());
    host->registry().pluginsMap()["ghost"] = "GhostPlugin";
    EXPECT_FALSE(host->registry().getCommandInstance("Ghost"));
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "TSRPlugin class GhostPlugin (pluginName: Ghost) does not exist." }));
}

TEST_F(RegistryTest, ClassRegisteredUnderTheExecutablePrefixIsFound)
{
    // The process id keeps test processes that run at the same time out of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / ("tsr-prefix-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a host is created on the directory.
    std::ofstream(dir / "Info.plist") << R"(<?xml version="1.0"?><plist version="1.0"><dict>)"
                                         R"(<key>CFBundleExecutable</key><string>MyApp</string></dict></plist>)";
    auto prefixedHost = FakeHost::create(dir);
    // The factory knows only "MyApp.PrefixedPlugin" while the map says "PrefixedPlugin". The
    // lookup can succeed only by joining the CFBundleExecutable value, a dot and the mapped name.
    // The instance is then found under the short name, as the pluginForClassName check shows.
    TSRPluginFactory::shared().registerClass<CountingPlugin>("MyApp.PrefixedPlugin");
    prefixedHost->registry().pluginsMap()["prefixed"] = "PrefixedPlugin";
    auto plugin = prefixedHost->registry().getCommandInstance("prefixed");
    ASSERT_TRUE(plugin);
    EXPECT_EQ(prefixedHost->registry().pluginForClassName("PrefixedPlugin"), plugin);
    std::filesystem::remove_all(dir);
}

TEST_F(RegistryTest, RegisterWithPluginNameMapsTheService)
{
    auto plugin = std::make_shared<CountingPlugin>(host->engineShared());
    // No entry is put in pluginsMap() here. Registration has to add one itself, in a form that
    // lookups in any case can match, or the calls below would find nothing.
    host->registry().registerPluginWithPluginName(plugin, "MyCounter");
    EXPECT_EQ(host->registry().getCommandInstance("mycounter"), plugin);
    EXPECT_EQ(host->registry().getCommandInstance("MYCOUNTER"), plugin);
}

TEST_F(RegistryTest, StartupPluginListedTwiceIsCreatedOnceAndTimed)
{
    host->registry().pluginsMap()["counter"] = "CountingPlugin";
    host->registry().startupPluginNames() = { "counter", "counter" };
    LogCapture log;
    // The second "counter" finds the existing instance, so created stays at 1, yet each list entry
    // is timed: two counter lines and one total line for the whole pass.
    host->registry().createStartupPlugins();
    EXPECT_EQ(CountingPlugin::created, 1);
    std::size_t counterTimers = 0, totalTimers = 0;
    for (const auto& line : log.lines()) {
        // rfind with position 0 can match only at the start of the line, so this is a starts-with
        // test; the bool adds 0 or 1.
        counterTimers += line.rfind("[TSRTimer][counter] ", 0) == 0;
        totalTimers += line.rfind("[TSRTimer][TotalPluginStartup] ", 0) == 0;
    }
    EXPECT_EQ(counterTimers, 2u);
    EXPECT_EQ(totalTimers, 1u);
}

TEST(Timer, StartTwiceAndStopUnknown)
{
    LogCapture log;
    TSRTimer::start("Boot");
    // Timer names are compared without regard to case, so "boot" collides with the running "Boot"
    // and is only logged. The first timer goes on, "BOOT" stops it, and the result line uses the
    // spelling of the first start. The successful start logs nothing, which leaves three lines.
    TSRTimer::start("boot");
    TSRTimer::stop("never");
    TSRTimer::stop("BOOT");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Timer called 'boot' already exists.");
    EXPECT_EQ(lines[1], "Timer called 'never' does not exist.");
    EXPECT_EQ(lines[2].rfind("[TSRTimer][Boot] ", 0), 0u);
    EXPECT_EQ(lines[2].substr(lines[2].size() - 2), "ms");
}

TEST_F(RegistryTest, LifecycleNotificationsReachPlugins)
{
    // The plugin is not registered with the registry. Constructing it is enough to make it observe
    // the notifications posted below.
    auto plugin = std::make_shared<CountingPlugin>(host->engineShared());
    NotificationCenter::defaultCenter().post(notifications::WillTerminate);
    NotificationCenter::defaultCenter().post(TSRPluginHandleOpenURLNotification, *Url::parse("myapp://open?x=1"));
    EXPECT_EQ(plugin->terminated, 1);
    EXPECT_EQ(plugin->openedURLs, (std::vector<std::string> { "myapp://open?x=1" }));
    plugin.reset();
    // A destroyed plugin has stopped observing.
    NotificationCenter::defaultCenter().post(notifications::WillTerminate);
}

TEST_F(RegistryTest, ResetGoesOnlyToPluginsOfTheNavigatingWebView)
{
    auto other = FakeHost::create();
    auto mine = std::make_shared<ScriptedPlugin>(host->engineShared());
    auto theirs = std::make_shared<ScriptedPlugin>(other->engineShared());
    // The third argument is the sender. Both plugins observe the same centre, so the web view of
    // the sender is what separates them: only the plugin whose own engine has that web view counts
    // a reset.
    NotificationCenter::defaultCenter().post(TSRPluginResetNotification, {}, host->engine().engineWebView());
    EXPECT_EQ(mine->resets, 1);
    EXPECT_EQ(theirs->resets, 0);
}

TEST_F(RegistryTest, NavigationPolicyStopsAtTheFirstRefusal)
{
    std::vector<std::string> asked;
    host->registry().registerPlugin(std::make_shared<PolicyPlugin>(host->engineShared(), true, &asked), "A");
    host->registry().registerPlugin(std::make_shared<PolicyPlugin>(host->engineShared(), false, &asked), "B");
    // C would answer yes, but B has already refused. The recorded answers end at "no", so a later
    // hook is not consulted and cannot overturn a refusal.
    host->registry().registerPlugin(std::make_shared<PolicyPlugin>(host->engineShared(), true, &asked), "C");
    auto request = TSRURLRequest::withURL(*Url::parse("https://example.com/"));
    EXPECT_FALSE(decideNavigationPolicy(host->registry(), request, TSRNavigationTypeLinkActivated));
    EXPECT_EQ(asked, (std::vector<std::string> { "yes", "no" }));
}

TEST_F(RegistryTest, NavigationWithoutPolicyPluginsAllowsFilesAndPostsTheRest)
{
    std::vector<std::string> posted;
    // The observer writes into posted, which is declared before the token and therefore outlives
    // it.
    auto token = NotificationCenter::defaultCenter().addObserver(TSRPluginHandleOpenURLNotification,
        [&](const Notification& note) { posted.push_back(std::any_cast<Url>(note.object).absoluteString()); });
    // With no policy plugin registered, the file URL is allowed and not posted. The tel URL is
    // refused for the web view and handed on through the notification instead, so posted holds
    // that one entry.
    EXPECT_TRUE(decideNavigationPolicy(host->registry(), TSRURLRequest::withURL(Url::fileUrl("/tmp/index.html")), -1));
    EXPECT_FALSE(decideNavigationPolicy(host->registry(), TSRURLRequest::withURL(*Url::parse("tel:+15551234")), 0));
    EXPECT_EQ(posted, (std::vector<std::string> { "tel:+15551234" }));
}

namespace {

// A plugin that shows something: it asks for its presenter when it is created.
class Greeter {
public:
    virtual ~Greeter() = default;
    virtual std::string greet() = 0;
};

class FakeGreeter final : public Greeter {
public:
    explicit FakeGreeter(std::string text) : m_text(std::move(text)) { }
    std::string greet() override { return m_text; }

private:
    std::string m_text;
};

// Its constructor takes the whole TSRPluginCreation where CountingPlugin takes only the engine
// pointer; registerClass accepts both forms. The presenter is requested during construction, so a
// provider has to be in place before the first lookup.
class GreetingPlugin final : public TSRPlugin {
public:
    explicit GreetingPlugin(const TSRPluginCreation& creation)
        : TSRPlugin(creation.engine)
        , greeter(creation.presenters.make<Greeter>(creation.presenterContext()))
        , engineSeen(!creation.presenterContext().engine.expired())
    {
    }
    std::string className() const override { return "GreetingPlugin"; }
    std::shared_ptr<Greeter> greeter;
    bool engineSeen;
};

TEST_F(RegistryTest, PluginsReceiveThePresentersOfTheHostAtCreation)
{
    TSRPluginFactory::shared().registerClass<GreetingPlugin>("GreetingPlugin");
    host->registry().pluginsMap()["greeting"] = "GreetingPlugin";
    // The text tells whether the context carried a live engine when the provider was called:
    // "hello" if it did, "no engine" if not.
    host->mutablePresenters().provide<Greeter>([](const TSRPresenterContext& context) {
        return std::make_shared<FakeGreeter>(context.engine.expired() ? "no engine" : "hello");
    });
    auto plugin = std::dynamic_pointer_cast<GreetingPlugin>(host->registry().getCommandInstance("Greeting"));
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->greeter);
    EXPECT_EQ(plugin->greeter->greet(), "hello");
    EXPECT_TRUE(plugin->engineSeen);

    // Without a provider the plugin gets no presenter and decides what that means.
    host->registry().clear();
    host->mutablePresenters().remove<Greeter>();
    // The mapping is entered again after the clear so that the next lookup builds a new plugin,
    // this time with no provider to ask.
    host->registry().pluginsMap()["greeting"] = "GreetingPlugin";
    plugin = std::dynamic_pointer_cast<GreetingPlugin>(host->registry().getCommandInstance("greeting"));
    ASSERT_TRUE(plugin);
    EXPECT_FALSE(plugin->greeter);
    TSRPluginFactory::shared().unregisterClass("GreetingPlugin");
}

// Background work reads a plugin's links while the main thread disposes it; with a
// thread sanitizer build this is where a race on the links would show.
TEST_F(RegistryTest, LinksMayBeReadOnOtherThreadsWhileThePluginIsDisposed)
{
    auto plugin = std::make_shared<CountingPlugin>(host->engineShared());
    host->registry().registerPlugin(plugin, "CountingPlugin");
    std::atomic<bool> stop { false };
    std::atomic<int> seenAfterDispose { 0 };
    std::atomic<bool> disposed { false };
    std::thread reader([&] {
        while (!stop.load()) {
            // The flag is read before the links. Read afterwards, a link fetched just before
            // dispose could be paired with a flag set just after it and be counted wrongly.
            const bool wasDisposed = disposed.load();
            if (plugin->commandDelegate() && plugin->viewController() && wasDisposed)
                ++seenAfterDispose;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    plugin->dispose();
    // Set only once dispose has returned, so a reader that sees true must find the links gone.
    disposed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    // The reader uses locals of this test by reference, so it has to end before they go out of
    // scope.
    reader.join();
    EXPECT_EQ(seenAfterDispose.load(), 0) << "a link was still readable after dispose";
    EXPECT_FALSE(plugin->commandDelegate());
}

} // namespace
