// The device package's real services on a private bus: the connection type from GIO's
// network monitor, a mocked NetworkManager and our ModemManager mock, and vibration through
// a feedbackd mock. The process's system and session buses are both the test bus, set up
// before anything in the process touches D-Bus.
#include "../PluginHarness.h"
#include "PrivateBus.h"

#include "base/LogCapture.h"
#include "plugins/device/FeedbackdVibration.h"
#include "plugins/device/LinuxNetworkInformation.h"
#include "plugins/device/TSRConnection.h"
#include "plugins/device/TSRVibration.h"

using namespace tsr;
using namespace tsr::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kNM = "org.freedesktop.NetworkManager";
constexpr const char* kNMPath = "/org/freedesktop/NetworkManager";
constexpr const char* kMM = "org.freedesktop.ModemManager1";
constexpr const char* kMMPath = "/org/freedesktop/ModemManager1";
constexpr const char* kFeedback = "org.sigxcpu.Feedback";

// NetworkManager's connectivity values: setNetwork sends them as they are and also derives the
// overall state from them.
constexpr std::uint32_t kConnectivityNone = 1;
constexpr std::uint32_t kConnectivityFull = 4;
// ModemManager reports access technologies as a bit mask, so one modem can carry several at once:
// kHspa | kUmts is 0x100 | 0x20 = 0x120.
constexpr std::uint32_t kGprs = 1u << 3, kEdge = 1u << 4, kUmts = 1u << 5, kHspa = 1u << 8, kOneXRtt = 1u << 10,
                        kEvdoB = 1u << 13, kLte = 1u << 14, kNr = 1u << 15;
constexpr int kModemConnected = 11;

// Borrowed from BusEnvironment, which owns the bus. It is valid only between that environment's
// SetUp and TearDown, so nothing may use it during static initialisation.
PrivateBus* g_bus = nullptr;
// Object path of the one mocked modem, as AddModem returned it. setNetwork needs it to address the
// modem.
std::string g_modem;

// NetworkManager (python3-dbusmock's template, with the property it lacks) and one
// connected LTE modem, for the whole program.
class BusEnvironment : public ::testing::Environment {
public:
    // The order matters. GIO reads the bus addresses and the monitor choice when it first opens a
    // bus or creates the default monitor, and then keeps the result, so the variables are set
    // before the mocks start and before a test asks for either.
    void SetUp() override
    {
        m_bus = std::make_unique<PrivateBus>();
        g_bus = m_bus.get();
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", g_bus->address().c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", g_bus->address().c_str(), 1);
        // The network monitor that reads NetworkManager's connectivity, as on a desktop
        // that runs NetworkManager.
        ::setenv("GIO_USE_NETWORK_MONITOR", "networkmanager", 1);
        g_bus->startMock("networkmanager", kNM);
        // Adds PrimaryConnectionType with an empty value. The property has to exist before
        // setNetwork can change it through UpdateProperties.
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "PrimaryConnectionType", g_variant_new_string(""));
        g_bus->mock(kNM, kNMPath, "AddProperties", g_variant_new("(sa{sv})", kNM, &properties));
        g_bus->startMock(mockTemplate("modemmanager").string(), kMM);
        GVariantPtr modem(g_bus->mock(kMM, kMMPath, "AddModem", g_variant_new("(uui)", 0u, kLte, kModemConnected)));
        const char* path = nullptr;
        // The "&o" format borrows the string from the reply. Assigning it to g_modem copies it
        // before the reply is released at the end of SetUp.
        g_variant_get(modem.get(), "(&o)", &path);
        g_modem = path;
    }
    // The shared pointer is cleared before the bus is destroyed, so it never points at a dead
    // object.
    void TearDown() override
    {
        g_bus = nullptr;
        m_bus.reset();
    }

private:
    std::unique_ptr<PrivateBus> m_bus;
};

// GoogleTest takes ownership of the environment. The variable exists so that the registration runs
// during static initialisation, before the tests start.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new BusEnvironment);

// Puts both mocks into one state. The link and connectivity change first and the modem's
// technologies second, in separate D-Bus calls, so a listener can see the new link together with
// the old technologies for a moment. Callers therefore wait for the result instead of reading it
// straight away.
void setNetwork(const std::string& linkType, std::uint32_t connectivity, std::uint32_t technologies)
{
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "PrimaryConnectionType", g_variant_new_string(linkType.c_str()));
    // NetworkManager's overall state moves with its connectivity: offline is "disconnected".
    g_variant_builder_add(&properties, "{sv}", "State", g_variant_new_uint32(connectivity == kConnectivityNone ? 20 : 70));
    g_variant_builder_add(&properties, "{sv}", "Connectivity", g_variant_new_uint32(connectivity));
    // Passing the builder to g_variant_new ends it and hands over its contents, so it needs no
    // clearing here.
    g_bus->mock(kNM, kNMPath, "UpdateProperties", g_variant_new("(sa{sv})", kNM, &properties));
    g_bus->mock(kMM, kMMPath, "SetAccessTechnologies", g_variant_new("(ou)", g_modem.c_str(), technologies));
}

// GIO shares one connection per bus type within the process. g_bus_get_sync returns a new
// reference to it, which adopt takes over without adding another.
GObjectPtr<GDBusConnection> processBus(GBusType type)
{
    return GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(type, nullptr, nullptr));
}

// Starts each test on Wi-Fi with an LTE modem in the background, with the plugin already created
// and both services read.
class ConnectionOnBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The mocks live as long as the program and keep the state the previous test left, so it
        // is reset before the plugin looks at them.
        setNetwork("802-11-wireless", kConnectivityFull, kLte);
        TSRPluginFactory::shared().registerClass<TSRConnection>("TSRConnection");
        // Provided before harness.plugin creates the plugin below, so that the plugin finds a
        // network source when it starts.
        harness.host->mutablePresenters().provide<NetworkInformationSource>([](const TSRPresenterContext&) {
            return std::make_shared<LinuxNetworkInformation>(
                g_network_monitor_get_default(), processBus(G_BUS_TYPE_SYSTEM).get());
        });
        harness.map("NetworkStatus", "TSRConnection");
        connection = std::dynamic_pointer_cast<TSRConnection>(harness.plugin("NetworkStatus"));
        // Both waits are needed. "wifi" can be computed before the modem has answered, and a test
        // that then switched to "gsm" could see "cellular" where it expects "4g".
        EXPECT_TRUE(settlesOn("wifi")) << "the services never reported Wi-Fi";
        EXPECT_TRUE(testDispatcher().runUntil(
            [&] { return connection->internetReach()->radioAccessTechnologies() == kLte; }, 5s))
            << "the modem was never read";
    }

    // Waits until the plugin computes the type from what the services say now.
    bool settlesOn(const std::string& type)
    {
        // Asks the plugin to compute the type afresh on each poll, independently of what has been
        // sent on a callback. False means that the type did not appear within five seconds.
        return testDispatcher().runUntil(
            [&] { return connection->w3cConnectionTypeFor(connection->internetReach().get()) == type; }, 5s);
    }
    // Collects the types sent on a callback within the given time and checks that each result
    // leaves the callback open. An empty list is how the tests show that nothing was sent.
    std::vector<std::string> typesWithin(const std::string& callbackId, std::chrono::milliseconds time)
    {
        std::vector<std::string> types;
        for (const auto& answer : harness.answersWithin(callbackId, time)) {
            EXPECT_EQ(answer.status, TSRCommandStatus_OK);
            EXPECT_TRUE(answer.keepCallback);
            types.push_back(answer.message.get<std::string>());
        }
        return types;
    }
    // Waits for a single result. On a timeout it records a failure and returns an empty string,
    // which matches none of the expected types.
    std::string nextType(const std::string& callbackId)
    {
        auto answer = harness.nextAnswer(callbackId, 5s);
        EXPECT_TRUE(answer) << "no further result";
        if (!answer)
            return {};
        EXPECT_TRUE(answer->keepCallback);
        return answer->message.get<std::string>();
    }

    PluginHarness harness;
    // Declared after the harness, so this reference is released before the harness is destroyed.
    std::shared_ptr<TSRConnection> connection;
};

TEST_F(ConnectionOnBus, TypeTableFromNetworkManagerAndModemManager)
{
    struct Case {
        const char* link;
        std::uint32_t connectivity;
        std::uint32_t technologies;
        const char* type;
    };
    // Some rows are less obvious. Full connectivity with no link type counts as "wifi". A modem
    // with both LTE and NR gives "cellular", not "4g", and so does one that reports no technology.
    // Connectivity of none gives "none" whatever the link is.
    const Case cases[] = {
        { "802-11-wireless", kConnectivityFull, kLte, "wifi" },
        { "802-3-ethernet", kConnectivityFull, kLte, "wifi" },
        { "", kConnectivityFull, 0, "wifi" },
        { "gsm", kConnectivityFull, kGprs, "2g" },
        { "gsm", kConnectivityFull, kEdge, "2g" },
        { "gsm", kConnectivityFull, kUmts, "3g" },
        { "gsm", kConnectivityFull, kHspa | kUmts, "3g" },
        { "cdma", kConnectivityFull, kOneXRtt, "3g" },
        { "cdma", kConnectivityFull, kEvdoB, "3g" },
        { "gsm", kConnectivityFull, kLte, "4g" },
        { "gsm", kConnectivityFull, kLte | kNr, "cellular" },
        { "gsm", kConnectivityFull, kNr, "cellular" },
        { "gsm", kConnectivityFull, 0, "cellular" },
        { "gsm", kConnectivityNone, kLte, "none" },
        { "802-11-wireless", kConnectivityNone, kLte, "none" },
    };
    for (const auto& c : cases) {
        setNetwork(c.link, c.connectivity, c.technologies);
        EXPECT_TRUE(settlesOn(c.type)) << c.link << " " << c.connectivity << " " << c.technologies << " is not "
                                       << c.type << " but "
                                       << connection->w3cConnectionTypeFor(connection->internetReach().get());
    }
}

TEST_F(ConnectionOnBus, EachChangeOfTypeIsOneResultOnTheSameCallback)
{
    // The request is answered at once with the current type, and its callback then carries the
    // later changes.
    const std::string callback = harness.post("NetworkStatus", "getConnectionInfo");
    EXPECT_EQ(nextType(callback), "wifi");

    // Wi-Fi off while a modem is on LTE.
    setNetwork("gsm", kConnectivityFull, kLte);
    // The modem has been on LTE since SetUp, so the change of link is enough to give "4g".
    EXPECT_EQ(nextType(callback), "4g");
    // Listens a little longer to show that the switch, which touches several properties, gave one
    // result and not several.
    EXPECT_TRUE(typesWithin(callback, 300ms).empty());

    // The radio technology alone: nothing until reachability changes.
    setNetwork("gsm", kConnectivityFull, kUmts);
    EXPECT_TRUE(typesWithin(callback, 300ms).empty());
    // Going offline and back makes reachability change twice. The second change is where the new
    // radio technology shows, as "3g".
    setNetwork("gsm", kConnectivityNone, kUmts);
    EXPECT_EQ(nextType(callback), "none");
    setNetwork("gsm", kConnectivityFull, kUmts);
    EXPECT_EQ(nextType(callback), "3g");

    // Wi-Fi to Ethernet: another link, the same type.
    setNetwork("802-11-wireless", kConnectivityFull, kUmts);
    EXPECT_EQ(nextType(callback), "wifi");
    // Ethernet also maps to "wifi", so the computed type equals the last one sent and no result
    // follows.
    setNetwork("802-3-ethernet", kConnectivityFull, kUmts);
    EXPECT_TRUE(typesWithin(callback, 300ms).empty());
}

TEST_F(ConnectionOnBus, BackgroundPausesAndResumeReportsTheChange)
{
    const std::string callback = harness.post("NetworkStatus", "getConnectionInfo");
    EXPECT_EQ(nextType(callback), "wifi");

    NotificationCenter::defaultCenter().post(notifications::DidEnterBackground);
    setNetwork("gsm", kConnectivityFull, kLte);
    // The half second gives the bus signals time to arrive, so the silence comes from the pause
    // and not from a slow bus.
    EXPECT_TRUE(typesWithin(callback, 500ms).empty());

    NotificationCenter::defaultCenter().post(notifications::WillEnterForeground);
    // Comparing the whole list checks two things: the change made in the background is reported,
    // and it is reported once.
    EXPECT_EQ(typesWithin(callback, 100ms), std::vector<std::string> { "4g" });
    // Watching again.
    setNetwork("802-11-wireless", kConnectivityFull, kLte);
    EXPECT_EQ(nextType(callback), "wifi");
}

TEST(NetworkWithoutNetworkManager, FallsBackToTheMonitorAndSaysSoOnce)
{
    // A second bus without NetworkManager. The default monitor still follows the mock on the
    // shared bus, so the two sources can be told apart.
    PrivateBus emptyBus;
    LogCapture log;
    const std::string absent
        = "NetworkManager is not on the system bus; the connection type comes from the network monitor alone";
    // Makes the monitor report a reachable network. The "gsm" link is known on the shared bus
    // alone and must not show up in the flags below.
    setNetwork("gsm", kConnectivityFull, kLte);
    LinuxNetworkInformation information(g_network_monitor_get_default(), emptyBus.connection());
    int changes = 0;
    information.startWatching([&] { ++changes; });
    ASSERT_TRUE(testDispatcher().runUntil([&] { return log.contains(absent); }, 5s));
    // Keeps the dispatcher running after the first line, so that a repeated one would be counted.
    testDispatcher().runFor(200ms);
    EXPECT_EQ(log.count(absent), 1u);
    // Reachable (the monitor), over no particular link: the local network.
    EXPECT_EQ(information.reachabilityFlags(), ReachabilityFlags::Reachable);
    // There is no ModemManager on this bus, so the LTE modem of the shared bus does not appear
    // here.
    EXPECT_FALSE(information.radioAccessTechnologies());

    // NetworkManager starts: its link counts from then on.
    const pid_t manager = emptyBus.startMock("networkmanager", kNM);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "PrimaryConnectionType", g_variant_new_string(""));
    emptyBus.mock(kNM, kNMPath, "AddProperties", g_variant_new("(sa{sv})", kNM, &properties));
    // g_variant_new emptied the builder, so it has to be initialised again before reuse. The
    // property is first added and then updated because it is UpdateProperties that announces a
    // change to listeners.
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "PrimaryConnectionType", g_variant_new_string("gsm"));
    emptyBus.mock(kNM, kNMPath, "UpdateProperties", g_variant_new("(sa{sv})", kNM, &properties));
    EXPECT_TRUE(testDispatcher().runUntil(
        [&] { return information.reachabilityFlags() == (ReachabilityFlags::Reachable | ReachabilityFlags::IsWWAN); }, 5s));
    // A lower bound, since the number of notifications depends on how the bus signals arrive.
    EXPECT_GE(changes, 1);

    // And when it goes away, the fallback is logged once more.
    emptyBus.stop(manager, kNM);
    // The message is limited to one per absence, not one per process, so losing the service again
    // brings the count from 1 to 2.
    EXPECT_TRUE(testDispatcher().runUntil([&] { return log.count(absent) == 2u; }, 5s));
    EXPECT_EQ(information.reachabilityFlags(), ReachabilityFlags::Reachable);
}

// One TriggerFeedback call as the mock recorded it, with its arguments in the order of the D-Bus
// method.
struct TriggerCall {
    std::string applicationId;
    std::string event;
    std::string profile;
    int timeout = 0;
};

// Reads the mock's call log afresh each time, so it can be polled. The reply holds a list of
// entries, each a timestamp followed by an array of arguments, and each argument is wrapped in a
// variant of its own.
std::vector<TriggerCall> feedbackCalls()
{
    std::vector<TriggerCall> calls;
    GVariantPtr reply(g_bus->mock(kFeedback, "/org/sigxcpu/Feedback", "GetMethodCalls", g_variant_new("(s)", "TriggerFeedback")));
    // A failed query counts as no calls yet, so a polling test simply tries again.
    if (!reply)
        return calls;
    GVariantPtr list(g_variant_get_child_value(reply.get(), 0));
    for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
        GVariantPtr entry(g_variant_get_child_value(list.get(), i));
        GVariantPtr arguments(g_variant_get_child_value(entry.get(), 1));
        // Unwraps one argument: the child is the variant container, and the value inside it is
        // what the caller reads. Both are new references, and GVariantPtr releases them.
        auto argument = [&](gsize index) {
            GVariantPtr boxed(g_variant_get_child_value(arguments.get(), index));
            return GVariantPtr(g_variant_get_variant(boxed.get()));
        };
        TriggerCall call;
        call.applicationId = g_variant_get_string(argument(0).get(), nullptr);
        call.event = g_variant_get_string(argument(1).get(), nullptr);
        const char* profile = nullptr;
        // The profile is an optional hint. If it is missing, call.profile stays empty.
        if (g_variant_lookup(argument(2).get(), "profile", "&s", &profile))
            call.profile = profile;
        call.timeout = g_variant_get_int32(argument(3).get());
        calls.push_back(call);
    }
    return calls;
}

// Maps the vibration plugin to a service on the session bus but starts no feedbackd, so each test
// decides whether one is present.
class VibrationOnBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        TSRPluginFactory::shared().registerClass<TSRVibration>("TSRVibration");
        harness.host->mutablePresenters().provide<VibrationService>([](const TSRPresenterContext&) {
            return std::make_shared<FeedbackdVibration>(processBus(G_BUS_TYPE_SESSION).get(), "org.example.device");
        });
        harness.map("Vibration", "TSRVibration");
    }
    PluginHarness harness;
};

TEST_F(VibrationOnBus, AsksFeedbackdForAShortHapticFeedback)
{
    // Started for this test alone and stopped at its end, because the bus is shared and the next
    // test needs feedbackd to be absent.
    const pid_t feedbackd = g_bus->startMock(mockTemplate("feedbackd").string(), kFeedback);
    const std::string callback = harness.post("Vibration", "vibrate");
    ASSERT_TRUE(testDispatcher().runUntil([] { return feedbackCalls().size() == 1; }, 5s));
    const TriggerCall call = feedbackCalls().front();
    EXPECT_EQ(call.applicationId, "org.example.device");
    EXPECT_EQ(call.event, "message-new-instant");
    EXPECT_EQ(call.profile, "quiet");
    EXPECT_EQ(call.timeout, -1);
    // Even a vibration that reached feedbackd sends nothing back to the page.
    EXPECT_TRUE(harness.answersWithin(callback, 200ms).empty());
    g_bus->stop(feedbackd, kFeedback);
}

TEST_F(VibrationOnBus, WithoutFeedbackdOneLogLineAndNoResult)
{
    LogCapture log;
    const std::string line = "Vibration is not available: feedbackd (org.sigxcpu.Feedback) is not on the session bus";
    const std::string first = harness.post("Vibration", "vibrate");
    // A second request while feedbackd is still absent. It must not add another log line.
    harness.post("Vibration", "vibrate");
    ASSERT_TRUE(testDispatcher().runUntil([&] { return log.contains(line); }, 5s));
    EXPECT_TRUE(harness.answersWithin(first, 300ms).empty());
    // Counted after the wait above, which gives the second request time to log as well.
    EXPECT_EQ(log.count(line), 1u);
}

} // namespace
