// The UnifiedPush connector on a private session bus, against mock distributors.
#include "MockDistributor.h"
#include "PrivateBus.h"

#include "../../core/TestSupport.h"
#include "base/LogCapture.h"
#include "base/Owned.h"
#include "plugins/push/UnifiedPushConnector.h"

#include <gtest/gtest.h>

using namespace tsr;
using namespace tsr::testing;

namespace {

// The connector claims this as its bus name and the mock distributors address it as the service,
// so both sides must use the same constant or deliveries would miss the connector.
constexpr const char* kApplication = "org.tessara.pushtest";
constexpr const char* kToken = "7b0c3a5e-2f6a-4b9b-9a51-0a8f2c7d1e44";

// Keeps the callbacks in arrival order so that tests can poll them through waitFor. Nothing resets
// between two connectors made in one test, so a second wait on the same list needs a clear or
// another condition.
struct RecordingDelegate : UnifiedPushConnector::Delegate {
    std::vector<std::string> endpoints;
    std::vector<Bytes> messages;
    int unregistered = 0;
    std::vector<std::string> unavailable;

    void unifiedPushEndpoint(const std::string& endpoint, const std::string& distributor) override
    {
        // Joins both arguments so that one string comparison checks the URL and the distributor's
        // name together.
        endpoints.push_back(endpoint + " from " + distributor);
    }
    void unifiedPushMessage(const Bytes& message) override { messages.push_back(message); }
    void unifiedPushUnregistered() override { ++unregistered; }
    void unifiedPushUnavailable(const std::string& reason) override { unavailable.push_back(reason); }
};

class ConnectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testDispatcher();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // bus.
        ASSERT_FALSE(bus.address().empty()) << "the private bus did not start";
    }

    // Builds a connector on a fresh bus connection but does not start it; the test calls start()
    // when its distributors are in place. An empty preferred name leaves the choice of distributor
    // to the connector.
    std::unique_ptr<UnifiedPushConnector> makeConnector(const std::string& preferred = {})
    {
        UnifiedPushConnector::Options options;
        options.busName = kApplication;
        options.token = kToken;
        options.description = "Push test";
        options.preferredDistributor = preferred;
        options.connection = bus.connect();
        // Has to come before the std::move below, which may leave options.connection empty.
        applicationConnection = options.connection;
        return std::make_unique<UnifiedPushConnector>(std::move(options), delegate);
    }

    // Callbacks arrive while the dispatcher runs, so tests wait here instead of sleeping. The wait
    // is bounded by ten seconds, and callers wrap it in ASSERT_TRUE so that a timeout ends the
    // test.
    bool waitFor(const std::function<bool()>& done) { return testDispatcher().runUntil(done, std::chrono::seconds(10)); }

    // Members are destroyed in reverse order, so the bus, declared first, outlives the delegate
    // and the connection held below.
    PrivateBus bus;
    RecordingDelegate delegate;
    GObjectPtr<GDBusConnection> applicationConnection;
    LogCapture log;
};

TEST_F(ConnectorTest, RegistersGetsTheEndpointAndAcknowledgesMessages)
{
    MockDistributor distributor(bus.connect(), {});
    // The name must be owned before start(); otherwise the connector could find no distributor and
    // report push as unavailable first.
    ASSERT_TRUE(distributor.owned());
    auto connector = makeConnector();
    connector->start();
    ASSERT_TRUE(waitFor([&] { return !delegate.endpoints.empty(); }));
    EXPECT_EQ(delegate.endpoints,
        std::vector<std::string> { "https://push.example.test/wpush/v2/abc from org.unifiedpush.Distributor.test" });
    // Fatal on purpose, because the next lines index element 0.
    ASSERT_EQ(distributor.registrations().size(), 1u);
    EXPECT_EQ(distributor.registrations()[0].version, 2);
    EXPECT_EQ(distributor.registrations()[0].service, kApplication);
    EXPECT_EQ(distributor.registrations()[0].token, kToken);
    EXPECT_EQ(distributor.registrations()[0].description, "Push test");
    EXPECT_EQ(connector->version(), 2);
    // The connector took the application's bus name itself (no application owned it).
    EXPECT_TRUE(log.contains("UnifiedPush: registered with org.unifiedpush.Distributor.test (version 2)"));

    // Five deliveries, of which two are taken: the other three carry an unknown token, 4097 bytes
    // and no bytes at all.
    distributor.deliver(kApplication, kToken, Bytes { 1, 2, 3 }, "m-1");
    // Sent without an id, so it reaches the delegate but leaves nothing to acknowledge; that is
    // why m-1 stands alone in the acknowledgements.
    distributor.deliver(kApplication, kToken, Bytes { 4 });
    distributor.deliver(kApplication, "another-token", Bytes { 9 }, "m-2");
    distributor.deliver(kApplication, kToken, Bytes(4097, 1), "m-3");
    distributor.deliver(kApplication, kToken, Bytes(), "m-4");
    // Dropped messages cause no delegate call, so the wait counts answers. All five deliveries are
    // answered, refused ones too, and waiting for two messages would end before the last three
    // were handled.
    ASSERT_TRUE(waitFor([&] { return distributor.deliveriesAnswered() == 5; }));
    EXPECT_EQ(delegate.messages, (std::vector<Bytes> { { 1, 2, 3 }, { 4 } }));
    // Only the taken messages are acknowledged, with their ids.
    EXPECT_EQ(distributor.acknowledgements(), std::vector<std::string> { "m-1" });
    EXPECT_TRUE(log.contains("UnifiedPush: ignored Message for an unknown token"));
    EXPECT_TRUE(log.contains("UnifiedPush: ignored a message of 4097 bytes"));

    connector->unregister();
    ASSERT_TRUE(waitFor([&] { return !distributor.unregistrations().empty(); }));
    EXPECT_EQ(distributor.unregistrations(), std::vector<std::string> { kToken });
    // The mock does not confirm by itself here: the test sends the confirmation once the request
    // has arrived, then waits for the delegate to hear of it.
    distributor.sendUnregistered(kApplication, kToken);
    ASSERT_TRUE(waitFor([&] { return delegate.unregistered == 1; }));
}

TEST_F(ConnectorTest, EndpointChangesAreTakenOnlyFromTheDistributor)
{
    MockDistributor distributor(bus.connect(), {});
    auto connector = makeConnector();
    connector->start();
    // Settles which distributor is in use and gives the baseline of one endpoint that the checks
    // after the intruder's calls rely on.
    ASSERT_TRUE(waitFor([&] { return delegate.endpoints.size() == 1; }));

    // Another program on the bus that knows the token: its endpoint and unregistration are
    // ignored, its (encrypted) message is taken.
    MockDistributor::Options intruderOptions;
    intruderOptions.name = "org.example.NotADistributor";
    MockDistributor intruder(bus.connect(), intruderOptions);
    // All three go out on one connection and D-Bus keeps their order, so the answer to the last
    // one means that the first two have already reached the connector.
    intruder.sendEndpoint(kApplication, kToken, "https://evil.example/e");
    intruder.sendUnregistered(kApplication, kToken);
    intruder.deliver(kApplication, kToken, Bytes { 7 }, "x-1");
    ASSERT_TRUE(waitFor([&] { return intruder.deliveriesAnswered() == 1; }));
    // An absent callback cannot be waited for, so the dispatcher gets another 50 ms in which a
    // wrongly accepted endpoint or unregistration would show up.
    testDispatcher().runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(delegate.endpoints.size(), 1u);
    EXPECT_EQ(delegate.unregistered, 0);
    EXPECT_EQ(delegate.messages, std::vector<Bytes> { { 7 } });
    // The sender is identified by its unique connection name, not by the well-known name it
    // claimed.
    EXPECT_TRUE(log.contains("UnifiedPush: ignored NewEndpoint from " + uniqueName(intruder.connection()) + ", which is not the distributor"));

    // The distributor itself may move the endpoint, but only to a URL.
    distributor.sendEndpoint(kApplication, kToken, "not a url");
    // Sent after the bad value, so a count of 2 with this URL at index 1 shows that the bad one
    // was dropped and did not block the next.
    distributor.sendEndpoint(kApplication, kToken, "https://push.example.test/moved");
    ASSERT_TRUE(waitFor([&] { return delegate.endpoints.size() == 2; }));
    EXPECT_EQ(delegate.endpoints[1], "https://push.example.test/moved from org.unifiedpush.Distributor.test");
    EXPECT_TRUE(log.contains("UnifiedPush: ignored NewEndpoint without a usable endpoint URL"));
}

TEST_F(ConnectorTest, FallsBackToVersionOneOfTheInterface)
{
    MockDistributor::Options options;
    options.version2 = false;
    MockDistributor distributor(bus.connect(), options);
    auto connector = makeConnector();
    connector->start();
    ASSERT_TRUE(waitFor([&] { return !delegate.endpoints.empty(); }));
    // A single entry, recorded as version 1, shows that the fallback leaves no extra version 2
    // registration behind.
    ASSERT_EQ(distributor.registrations().size(), 1u);
    EXPECT_EQ(distributor.registrations()[0].version, 1);
    EXPECT_EQ(connector->version(), 1);
    // The trailing 1 makes the mock deliver in the version agreed above.
    distributor.deliver(kApplication, kToken, Bytes { 5, 6 }, "v1-id", 1);
    ASSERT_TRUE(waitFor([&] { return delegate.messages.size() == 1; }));
    EXPECT_EQ(delegate.messages[0], (Bytes { 5, 6 }));
    connector->unregister();
    ASSERT_TRUE(waitFor([&] { return !distributor.unregistrations().empty(); }));
}

TEST_F(ConnectorTest, WithoutADistributorPushIsUnavailableUntilOneAppears)
{
    auto connector = makeConnector();
    connector->start();
    ASSERT_TRUE(waitFor([&] { return !delegate.unavailable.empty(); }));
    EXPECT_EQ(delegate.unavailable, std::vector<std::string> { "no UnifiedPush distributor on the session bus" });

    // The connector is not started again: after reporting push as unavailable it keeps watching
    // the bus and registers when a distributor's name appears.
    MockDistributor late(bus.connect(), {});
    ASSERT_TRUE(waitFor([&] { return !delegate.endpoints.empty(); }));
    EXPECT_EQ(late.registrations().size(), 1u);
    EXPECT_TRUE(log.contains("UnifiedPush: distributor org.unifiedpush.Distributor.test appeared"));
}

TEST_F(ConnectorTest, RefusalsAndATakenNameMakePushUnavailable)
{
    {
        MockDistributor::Options options;
        options.answer = "REGISTRATION_FAILED";
        options.reason = "ACTION_REQUIRED";
        MockDistributor refusing(bus.connect(), options);
        auto connector = makeConnector();
        connector->start();
        ASSERT_TRUE(waitFor([&] { return !delegate.unavailable.empty(); }));
        EXPECT_EQ(delegate.unavailable[0], "the distributor org.unifiedpush.Distributor.test refused the registration: ACTION_REQUIRED");
        EXPECT_TRUE(delegate.endpoints.empty());
    }
    // The delegate is shared by both halves; with the old refusal still listed, the next wait
    // would return at once and the check would read the wrong reason.
    delegate.unavailable.clear();
    // Another process holds the application's name: messages would reach it, not us.
    auto other = bus.connect();
    // A synchronous call, so the name is taken before the connector starts. Errors are not
    // collected: a failed call returns null, which the assertion on the reply catches.
    GVariantPtr reply(g_dbus_connection_call_sync(other.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", kApplication, 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    ASSERT_TRUE(reply);
    guint32 result = 0;
    g_variant_get(reply.get(), "(u)", &result);
    // Also depends on the scope above having ended the first connector, since the name must have
    // no owner by now.
    ASSERT_EQ(result, 1u) << "the other connection did not get the name";
    auto connector = makeConnector();
    connector->start();
    ASSERT_TRUE(waitFor([&] { return !delegate.unavailable.empty(); }));
    // No distributor runs in this half, yet the first reason reported is the taken name and not
    // the missing distributor.
    EXPECT_EQ(delegate.unavailable[0], std::string("the bus name ") + kApplication + " belongs to another process");
}

TEST_F(ConnectorTest, ThePreviousDistributorIsPreferredOverTheFirstByName)
{
    MockDistributor::Options first;
    first.name = "org.unifiedpush.Distributor.aaa";
    MockDistributor::Options second;
    second.name = "org.unifiedpush.Distributor.zzz";
    MockDistributor a(bus.connect(), first);
    MockDistributor z(bus.connect(), second);
    {
        auto connector = makeConnector();
        connector->start();
        ASSERT_TRUE(waitFor([&] { return !delegate.endpoints.empty(); }));
        // With no preference, the choice between the two running distributors falls on the first
        // by name.
        EXPECT_EQ(connector->distributor(), "org.unifiedpush.Distributor.aaa");
    }
    auto connector = makeConnector("org.unifiedpush.Distributor.zzz");
    connector->start();
    // Waits on z itself because delegate.endpoints still holds the entry from the first connector
    // and would satisfy a wait immediately.
    ASSERT_TRUE(waitFor([&] { return z.registrations().size() == 1; }));
    EXPECT_EQ(connector->distributor(), "org.unifiedpush.Distributor.zzz");
}

} // namespace
