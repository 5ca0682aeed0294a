// The connection plugin over a scripted network: the type rules, and the stream of types
// on one callback through foreground and background.
#include "FakeNetwork.h"
#include "PluginHarness.h"

#include "base/LogCapture.h"
#include "plugins/device/TSRConnection.h"

using namespace tsr;
using namespace tsr::testing;
using namespace std::chrono_literals;

namespace {

using namespace ReachabilityFlags;

TEST(TSRReachability, NetworkStatusFromFlags)
{
    // Without Reachable the other flags do not matter. ConnectionRequired blocks the network
    // unless the connection comes up on demand or on traffic, and InterventionRequired cancels
    // that exception. IsWWAN is decided last, so Reachable | ConnectionRequired | IsWWAN still
    // counts as reachable over WWAN.
    const std::pair<unsigned, NetworkStatus> cases[] = {
        { 0, NotReachable },
        { IsWWAN, NotReachable },
        { Reachable, ReachableViaWiFi },
        { Reachable | ConnectionRequired, NotReachable },
        { Reachable | ConnectionRequired | ConnectionOnDemand, ReachableViaWiFi },
        { Reachable | ConnectionRequired | ConnectionOnTraffic, ReachableViaWiFi },
        { Reachable | ConnectionRequired | ConnectionOnTraffic | InterventionRequired, NotReachable },
        { Reachable | IsWWAN, ReachableViaWWAN },
        { Reachable | ConnectionRequired | IsWWAN, ReachableViaWWAN },
    };
    for (const auto& [flags, status] : cases)
        EXPECT_EQ(TSRReachability::networkStatusForFlags(flags), status) << std::hex << flags;
}

// The plugin is not created in SetUp. A test can therefore set the network's state first and let
// the plugin start from it.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TSRPluginFactory::shared().registerClass<TSRConnection>("TSRConnection");
        // Hands the plugin the same object that the test holds, so a change made by the test is
        // what the plugin sees.
        harness.host->mutablePresenters().provide<NetworkInformationSource>([this](const TSRPresenterContext&) { return network; });
        harness.map("NetworkStatus", "TSRConnection");
    }

    // Gives the tests the plugin behind the mapped name, for calls that do not go through a posted
    // command. It is null if that plugin is of another type.
    std::shared_ptr<TSRConnection> connection()
    {
        return std::dynamic_pointer_cast<TSRConnection>(harness.plugin("NetworkStatus"));
    }
    // Every type sent on the callback within a short while.
    std::vector<std::string> typesSent(const std::string& callbackId)
    {
        std::vector<std::string> types;
        // Each result must be OK and keep the callback, or later changes could not follow on it.
        for (const auto& answer : harness.answersWithin(callbackId, 50ms)) {
            EXPECT_EQ(answer.status, TSRCommandStatus_OK);
            EXPECT_TRUE(answer.keepCallback);
            types.push_back(answer.message.get<std::string>());
        }
        return types;
    }

    // Declared before the harness, so it is created first and destroyed after it.
    std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
    PluginHarness harness;
};

TEST_F(ConnectionTest, TypeTable)
{
    struct Case {
        unsigned flags;
        // No value means that nothing is known about the modem, which differs from a known value
        // of 0. Both give "cellular" on a WWAN link.
        std::optional<std::uint32_t> radio;
        const char* type;
    };
    // The type is stricter than the network status: with ConnectionRequired a WWAN link is "none"
    // here, even though the status counts it as reachable. Among several technologies the newest
    // decides, so kLte | kUmts is "4g", but NR has no name of its own and gives "cellular" even
    // next to LTE.
    const Case cases[] = {
        { 0, std::nullopt, "none" },
        { Reachable, std::nullopt, "wifi" },
        { Reachable | ConnectionRequired, std::nullopt, "none" },
        { Reachable | IsWWAN | ConnectionRequired, kLte, "none" },
        { Reachable | IsWWAN, kGprs, "2g" },
        { Reachable | IsWWAN, kEdge, "2g" },
        { Reachable | IsWWAN, kGsm, "2g" },
        { Reachable | IsWWAN, kUmts, "3g" },
        { Reachable | IsWWAN, kHspa | kUmts, "3g" },
        { Reachable | IsWWAN, kOneXRtt, "3g" },
        { Reachable | IsWWAN, kEvdoA, "3g" },
        { Reachable | IsWWAN, kLte, "4g" },
        { Reachable | IsWWAN, kLte | kUmts, "4g" },
        { Reachable | IsWWAN, kNr, "cellular" },
        { Reachable | IsWWAN, kLte | kNr, "cellular" },
        { Reachable | IsWWAN, kPots, "cellular" },
        { Reachable | IsWWAN, 0u, "cellular" },
        { Reachable | IsWWAN, std::nullopt, "cellular" },
    };
    auto plugin = connection();
    for (const auto& c : cases) {
        // The fields are set directly, with no notification, because the type is computed from the
        // current values when asked.
        network->flags = c.flags;
        network->radio = c.radio;
        EXPECT_EQ(plugin->w3cConnectionTypeFor(plugin->internetReach().get()), c.type) << std::hex << c.flags;
    }
    for (const char* type : { "2g", "3g", "4g", "cellular" })
        EXPECT_TRUE(TSRConnection::isCellularConnection(type)) << type;
    // "unknown" is no cellular type, so a missing network source is not taken for a mobile
    // connection.
    for (const char* type : { "none", "wifi", "unknown" })
        EXPECT_FALSE(TSRConnection::isCellularConnection(type)) << type;
}

TEST_F(ConnectionTest, ChangesOfTypeFollowOnTheSameCallback)
{
    // Set before the first request, since that request is answered with the current type.
    network->flags = Reachable;
    const std::string callback = harness.post("NetworkStatus", "getConnectionInfo");
    EXPECT_EQ(typesSent(callback), std::vector<std::string> { "wifi" });

    // Wi-Fi off while on LTE.
    network->change(Reachable | IsWWAN, kLte);
    EXPECT_EQ(typesSent(callback), std::vector<std::string> { "4g" });
    // A change that leaves the type as it was sends nothing.
    network->change(Reachable | IsWWAN, kLte);
    EXPECT_TRUE(typesSent(callback).empty());
    // The radio technology alone changes nothing until the next reachability change.
    network->radio = kUmts;
    EXPECT_TRUE(typesSent(callback).empty());
    // The flags are the same as before and still a result follows: the plugin compares types, and
    // "4g" has become "3g".
    network->change(Reachable | IsWWAN, kUmts);
    EXPECT_EQ(typesSent(callback), std::vector<std::string> { "3g" });
    // Airplane mode.
    network->change(0, std::nullopt);
    EXPECT_EQ(typesSent(callback), std::vector<std::string> { "none" });
}

TEST_F(ConnectionTest, BackgroundStopsTheNotifierAndResumeReportsWhatChanged)
{
    network->flags = Reachable;
    const std::string callback = harness.post("NetworkStatus", "getConnectionInfo");
    EXPECT_EQ(typesSent(callback), std::vector<std::string> { "wifi" });

    NotificationCenter::defaultCenter().post(notifications::DidEnterBackground);
    // Checked right after the post, so the plugin has to stop watching while the notification is
    // being delivered.
    EXPECT_FALSE(network->watching());
    network->change(Reachable | IsWWAN, kLte);
    EXPECT_TRUE(typesSent(callback).empty());

    NotificationCenter::defaultCenter().post(notifications::WillEnterForeground);
    EXPECT_TRUE(network->watching());
    // Nothing was watched in between, so the plugin works out the type again on return and finds
    // that "wifi" has become "4g".
    EXPECT_EQ(typesSent(callback), std::vector<std::string> { "4g" });

    // Back and forth without a change: nothing on return.
    NotificationCenter::defaultCenter().post(notifications::DidEnterBackground);
    // The type is still "4g", the last one sent, so returning to the foreground gives no result.
    NotificationCenter::defaultCenter().post(notifications::WillEnterForeground);
    EXPECT_TRUE(typesSent(callback).empty());
}

// The plugin keeps one callback for changes, and a newer request replaces it. Both requests still
// get their first answer.
TEST_F(ConnectionTest, LatestRequestTakesTheStream)
{
    network->flags = Reachable;
    const std::string first = harness.post("NetworkStatus", "getConnectionInfo");
    const std::string second = harness.post("NetworkStatus", "getConnectionInfo");
    EXPECT_EQ(typesSent(first), std::vector<std::string> { "wifi" });
    EXPECT_EQ(typesSent(second), std::vector<std::string> { "wifi" });
    network->change(0, std::nullopt);
    // The first callback was left open, yet the change goes to the second one alone.
    EXPECT_TRUE(typesSent(first).empty());
    EXPECT_EQ(typesSent(second), std::vector<std::string> { "none" });
}

TEST_F(ConnectionTest, ChangesBeforeTheFirstRequestAreNotDelivered)
{
    network->flags = Reachable;
    // Creating the plugin starts the watching, before any page has asked for the type.
    auto plugin = connection();
    LogCapture log;
    network->change(Reachable | IsWWAN, kLte);
    // The change updates the stored type although there is no callback to send it to. The attempt
    // to send shows up as the log line checked next.
    EXPECT_EQ(plugin->connectionType(), "4g");
    EXPECT_TRUE(log.contains("Invalid callback id received by sendPluginResult"));
    const std::string callback = harness.post("NetworkStatus", "getConnectionInfo");
    // The first request gets the current type once. The earlier change is not kept and sent again.
    EXPECT_EQ(typesSent(callback), std::vector<std::string> { "4g" });
}

TEST_F(ConnectionTest, DisposeStopsWatching)
{
    auto plugin = connection();
    // Makes sure that the plugin was watching, so the check after dispose shows a real change.
    EXPECT_TRUE(network->watching());
    plugin->dispose();
    EXPECT_FALSE(network->watching());
}

// No NetworkInformationSource is provided here, so the plugin has to answer without one.
TEST(ConnectionWithoutNetworkInformation, AnswersUnknownAndSaysSo)
{
    TSRPluginFactory::shared().registerClass<TSRConnection>("TSRConnection");
    PluginHarness harness;
    harness.map("NetworkStatus", "TSRConnection");
    // Starts capturing before the first request, so a line logged while the plugin is created or
    // answers is not missed.
    LogCapture log;
    const auto answer = harness.nextAnswer(harness.post("NetworkStatus", "getConnectionInfo"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->message, "unknown");
    // The callback stays open even for "unknown", as it does for the other types.
    EXPECT_TRUE(answer->keepCallback);
    EXPECT_TRUE(log.contains("Network information is not available here; the connection type is \"unknown\""));
}

} // namespace
