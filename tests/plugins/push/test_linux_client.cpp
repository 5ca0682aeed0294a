// The Linux push client as a whole, in this process: a mock distributor on a private session
// bus, a loopback mock of the service's REST API checking the exact requests, a recording
// notification display and a permission switch the test flips.
#include "MockDistributor.h"
#include "MockServiceServer.h"
#include "PrivateBus.h"
#include "WebPushTestVector.h"

#include "../../core/TestSupport.h"
#include "base/LogCapture.h"
#include "base/UserDefaults.h"
#include "plugins/push/Base64Url.h"
#include "plugins/push/LinuxOneSignalClient.h"
#include "plugins/push/NotificationDisplay.h"
#include "plugins/push/NotificationPermissionSetting.h"
#include "plugins/push/OneSignalPushSupport.h"
#include "plugins/push/WebPushMessage.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tsr;
using namespace tsr::testing;
namespace fs = std::filesystem;

namespace {

// The client gets this id in its configuration, the distributor records it as the service of the
// registration, and the tests address deliveries to it, so the same text has to be used in those
// three places.
constexpr const char* kApplication = "org.tessara.pushclient";

// Keeps what the client displays, in order of arrival, as pairs of notification id and content.
// Tests read it by index, so the order in which messages are delivered or completed matters to
// their checks.
struct RecordingDisplay : NotificationDisplay {
    std::vector<std::pair<std::string, DisplayedNotification>> shown;
    bool show(const std::string& id, const DisplayedNotification& notification) override
    {
        shown.emplace_back(id, notification);
        return true;
    }
    void withdraw(const std::string&) override { }
};

struct SwitchablePermission : NotificationPermissionSetting {
    // Starts on, which is why a launched client reports notification_types 1 and isSubscribed true
    // without the test touching the switch.
    bool on = true;
    // There is room for one handler: a later setChangeHandler replaces the earlier one, so two
    // clients sharing this switch could not both be told of a flip.
    std::function<void()> handler;
    bool enabled() const override { return on; }
    void setChangeHandler(std::function<void()> changed) override { handler = std::move(changed); }
    // Stores the value before calling the handler, so a handler that asks enabled() reads the new
    // state. The handler runs inside this call, which lets the observer test check its records
    // straight after a flip without waiting.
    void flip(bool value)
    {
        on = value;
        if (handler)
            handler();
    }
};

// Stores the dictionary form of each change, split by kind, so tests can compare the whole "from"
// and "to" states and also count how many changes were announced.
struct RecordingObserver : OneSignalStateObserver {
    std::vector<Value> permission, subscription, email, sms;
    void onOSPermissionChanged(const OneSignalStateChanges& c) override { permission.push_back(c.toDictionary()); }
    void onOSSubscriptionChanged(const OneSignalStateChanges& c) override { subscription.push_back(c.toDictionary()); }
    void onOSEmailSubscriptionChanged(const OneSignalStateChanges& c) override { email.push_back(c.toDictionary()); }
    void onOSSMSSubscriptionChanged(const OneSignalStateChanges& c) override { sms.push_back(c.toDictionary()); }
};

// Surroundings shared by the client tests. A client talks to the distributor over the private bus
// and to the mock service over loopback, while display, permission and user defaults are objects
// the fixture owns. Work that comes back through the dispatcher needs the test to run it, so
// checks on asynchronous results go through waitFor() or runFor().
class LinuxClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testDispatcher();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no client is started
        // when the private bus did not come up.
        ASSERT_FALSE(bus.address().empty());
        ::setenv("TZ", "UTC", 1);
        ::setenv("LANG", "de_DE.UTF-8", 1);
        ::unsetenv("LANGUAGE");
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        // mkdtemp writes the generated name over the six X characters, so it needs a writable
        // buffer, and data() of a non-const string gives one. The X characters must stay at the
        // end.
        std::string pattern = (fs::temp_directory_path() / "tsr-push-client-XXXXXX").string();
        directory = ::mkdtemp(pattern.data());
        // Lies beside the "push" folder and not in it, so the test of the private key can read the
        // defaults apart from the subscription file.
        defaults = std::make_unique<UserDefaults>(directory / "defaults.json");
        // Has its own bus connection, so it and the client are separate peers. It is present
        // before a client is made; the test of a missing distributor resets it first.
        distributor = std::make_unique<MockDistributor>(bus.connect(), MockDistributor::Options {});
    }
    void TearDown() override
    {
        // Clients hold a plain pointer to the defaults and are configured with a file under the
        // directory, so the fixture lets go of them before the directory is removed.
        clients.clear();
        // With an error code remove_all reports a failure there instead of throwing, so leftovers
        // do not fail a test that has passed.
        std::error_code error;
        fs::remove_all(directory, error);
    }

    // Builds a client that has not been initialised yet: it has a service address but no
    // application id. A test can still add observers, require consent or prepare files before
    // calling initOneSignalObject().
    std::shared_ptr<LinuxOneSignalClient> makeClient()
    {
        LinuxOneSignalClient::Configuration configuration;
        configuration.applicationId = kApplication;
        configuration.description = "Push Client";
        configuration.applicationVersion = "2.1";
        configuration.deviceModel = "Test Machine";
        configuration.deviceOS = "Test OS 1";
        // The "push" folder does not exist yet at this point. Creating it is left to the client,
        // and a later test checks the mode it gives the folder as well as the file.
        configuration.subscriptionFile = directory / "push" / "subscription.json";
        // A borrowed pointer: the fixture stays the owner, and a second client made in the same
        // test reads the same defaults. That is how the next run finds the player id stored by the
        // first.
        configuration.defaults = defaults.get();
        configuration.connection = bus.connect();
        configuration.display = display;
        configuration.permission = permission;
        // Short enough for the foreground test to see the timeout happen. That test then runs the
        // dispatcher for 400 ms, which has to remain longer than this value.
        configuration.willShowTimeout = std::chrono::milliseconds(300);
        auto client = std::make_shared<LinuxOneSignalClient>(std::move(configuration));
        client->setServiceURL(server.baseURL());
        // The fixture keeps a reference of its own, so a client outlives the test's variable. A
        // test that wants to end a client midway must clear this list too.
        clients.push_back(client);
        return client;
    }

    // Runs the dispatcher until the condition holds or ten seconds have gone by, and hands on
    // whether it held. Callers wrap it in ASSERT or EXPECT, since ignoring the result would turn a
    // timeout into a confusing later failure.
    bool waitFor(const std::function<bool()>& done) { return testDispatcher().runUntil(done, std::chrono::seconds(10)); }

    // What the launch hook and then the page's "init" do, waiting for the endpoint between them
    // so the device record carries it.
    std::shared_ptr<LinuxOneSignalClient> launchedClient(const std::string& appId = "app-1")
    {
        auto client = makeClient();
        // Without an application id the client registers with the distributor but sends nothing to
        // the service, so launching it this way yields one request in all: the POST from the
        // second call.
        initOneSignalObject(*client, Value(), std::nullopt);
        // EXPECT is used here because GoogleTest's ASSERT macros return without a value and so do
        // not compile in a function that returns something.
        EXPECT_TRUE(waitFor([&] { return !client->endpoint().empty(); }));
        initOneSignalObject(*client, Value(), appId);
        // The user id turns into a string once the service has answered the POST, so on return
        // later calls can address the record "player-1".
        EXPECT_TRUE(waitFor([&] { return client->deviceState()["userId"].is_string(); }));
        return client;
    }

    // The requests after the first n, once at least `count` more have arrived.
    std::vector<MockServiceServer::Request> requestsAfter(std::size_t first, std::size_t count)
    {
        // Counts from the start of the server's record. With one request already there and three
        // expected, it waits until four have arrived.
        EXPECT_TRUE(waitFor([&] { return server.requestCount() >= first + count; })) << "requests: " << server.requestCount();
        auto all = server.requests();
        // The start is clamped to the size, so after a failed wait the result is an empty vector
        // and not a range beyond the end. Requests beyond `count` that have already arrived are
        // returned as well, which lets callers notice extras by comparing sizes.
        return std::vector<MockServiceServer::Request>(all.begin() + static_cast<long>(std::min(first, all.size())), all.end());
    }

    // A message for the subscription the service was given, as its sender would encrypt it.
    Bytes messageFor(const std::string& payload)
    {
        // Reads the keys from the first recorded request, so that request must be the POST of the
        // device record. The server's record must not have been cleared or begun with something
        // else, or at() throws.
        const Value body = server.requests().at(0).body;
        auto publicKey = base64url::decode(body.at("web_p256").get<std::string>());
        auto secret = base64url::decode(body.at("web_auth").get<std::string>());
        // Encryption uses the project's own code, so these messages prove that both directions
        // agree with each other. The test with the published vector covers agreement with the
        // standard.
        auto message = WebPushMessage::encrypt(Bytes(payload.begin(), payload.end()), *publicKey, *secret);
        EXPECT_TRUE(message.ok());
        return message.value();
    }

    // The token of the first registration, by which the distributor addresses a delivery. It
    // throws when nothing has been registered yet.
    std::string token() const { return distributor->registrations().at(0).token; }

    // Members are destroyed in reverse order: clients go first, then the defaults, the distributor
    // and the service they refer to, and the bus last. Keep a new member that clients depend on
    // above `clients`.
    PrivateBus bus;
    MockServiceServer server;
    std::unique_ptr<MockDistributor> distributor;
    std::shared_ptr<RecordingDisplay> display = std::make_shared<RecordingDisplay>();
    std::shared_ptr<SwitchablePermission> permission = std::make_shared<SwitchablePermission>();
    std::unique_ptr<UserDefaults> defaults;
    fs::path directory;
    LogCapture log;
    std::vector<std::shared_ptr<LinuxOneSignalClient>> clients;
};

// Follows one subscription from registration through display, acknowledgement and click to the
// messages that are not shown. The later parts count on the earlier ones: indexes and delivery
// counts continue from the first message.
TEST_F(LinuxClientTest, RegistersTheDeviceWithItsSubscriptionAndShowsMessages)
{
    auto client = launchedClient();
    ASSERT_EQ(distributor->registrations().size(), 1u);
    EXPECT_EQ(distributor->registrations()[0].service, kApplication);
    EXPECT_EQ(distributor->registrations()[0].description, "Push Client");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "players");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json; charset=UTF-8");
    EXPECT_EQ(requests[0].headers.at("accept"), "application/vnd.onesignal.v1+json");
    EXPECT_EQ(requests[0].headers.at("sdk-version"), "onesignal/linux/1.0.0");
    EXPECT_EQ(requests[0].headers.at("sdk-wrapper"), "onesignal/tessara/1.0.0");
    // Checked before the dereferences below, which need the keys to exist.
    const auto keys = client->keys();
    ASSERT_TRUE(keys);
    // The whole body is compared, so an added field fails as much as a missing one. "de" comes
    // from LANG=de_DE.UTF-8, with the variables that would take precedence unset in SetUp, and the
    // timezone 0 comes from TZ=UTC.
    EXPECT_EQ(requests[0].body, (Value {
                                    { "app_id", "app-1" },
                                    { "device_type", 8 },
                                    { "language", "de" },
                                    { "timezone", 0 },
                                    { "device_os", "Test OS 1" },
                                    { "device_model", "Test Machine" },
                                    { "sdk", "1.0.0" },
                                    { "game_version", "2.1" },
                                    { "notification_types", 1 },
                                    { "identifier", "https://push.example.test/wpush/v2/abc" },
                                    { "web_auth", base64url::encode(keys->authSecret()) },
                                    { "web_p256", base64url::encode(keys->publicKey()) },
                                }));
    // The id has to reach the user defaults because the next run uses it to continue the same
    // device record.
    EXPECT_EQ(defaults->stringForKey("OneSignalPlayerId"), "player-1");
    EXPECT_EQ(client->deviceState()["isSubscribed"], true);

    // A message encrypted for the subscription is shown (no page deciding), acknowledged.
    distributor->deliver(kApplication, token(),
        messageFor(R"({"title":"Hello","alert":"A body","custom":{"i":"n-1","a":{"k":1}},"buttons":[{"i":"b1","n":"Open"}]})"),
        "ack-1");
    // Waits for both the display and the answer to the distributor, so the check does not depend
    // on which of the two happens first.
    ASSERT_TRUE(waitFor([&] { return display->shown.size() == 1 && distributor->deliveriesAnswered() == 1; }));
    EXPECT_EQ(distributor->acknowledgements(), std::vector<std::string> { "ack-1" });
    const auto& [id, shown] = display->shown[0];
    EXPECT_EQ(id, "n-1");
    EXPECT_EQ(shown.title, "Hello");
    EXPECT_EQ(shown.body, "A body");
    // Both sides are parsed, so key order does not matter. "alert" becomes the body, "custom.i"
    // the notification id, "custom.a" the additional data, and a button's "i" and "n" its id and
    // text. The raw payload is a string holding JSON, hence the second level of escaping.
    EXPECT_EQ(Value::parse(shown.target), Value::parse(R"({"notification":{"notificationId":"n-1","title":"Hello",
        "body":"A body","additionalData":{"k":1},"launchURL":null,"actionButtons":[{"id":"b1","text":"Open"}],
        "rawPayload":"{\"title\":\"Hello\",\"alert\":\"A body\",\"custom\":{\"i\":\"n-1\",\"a\":{\"k\":1}},\"buttons\":[{\"i\":\"b1\",\"n\":\"Open\"}]}"},
        "action":{"type":0}})"));
    ASSERT_EQ(shown.buttons.size(), 1u);
    EXPECT_EQ(shown.buttons[0].label, "Open");
    // A button carries its own target. It differs from the notification's in the action: type 1
    // with the button's id, against type 0 for the notification itself.
    EXPECT_EQ(Value::parse(shown.buttons[0].target)["action"], Value::parse(R"({"type":1,"actionID":"b1"})"));

    // A click reaches the opened handler with the notification and what was clicked.
    std::vector<std::string> opened;
    client->setNotificationOpenedHandler([&](std::shared_ptr<const OneSignalOpenedResult> result) { opened.push_back(result->jsonText); });
    // The target set on the display is handed back unchanged, as the desktop would on a click. The
    // handler runs inside the call, so the next line needs no wait.
    client->notificationActivated(shown.buttons[0].target);
    EXPECT_EQ(opened, std::vector<std::string> { shown.buttons[0].target });
    client->notificationActivated("not json");
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(log.contains("ERROR: Push: ignored the activation of a notification that is not one of ours"));

    // Text that is not JSON is the body; a message altered on the way is dropped.
    distributor->deliver(kApplication, token(), messageFor("Plain words"));
    Bytes altered = messageFor("x");
    // Flips one bit in the last byte, which belongs to the authentication tag at the end of the
    // encrypted record, so decryption must refuse the whole message.
    altered.back() ^= 1;
    distributor->deliver(kApplication, token(), altered);
    // Three deliveries in all: the first one, the plain text and the altered one. The distributor
    // gets its answer for a dropped message too.
    ASSERT_TRUE(waitFor([&] { return distributor->deliveriesAnswered() == 3; }));
    // The last two deliveries were made without an acknowledgement id, so the list still has the
    // one entry.
    EXPECT_EQ(distributor->acknowledgements(), std::vector<std::string> { "ack-1" });
    ASSERT_EQ(display->shown.size(), 2u);
    EXPECT_EQ(display->shown[1].second.body, "Plain words");
    // Plain text brings no title, so the description from the configuration, "Push Client", takes
    // its place.
    EXPECT_EQ(display->shown[1].second.title, "Push Client");
    EXPECT_TRUE(log.contains("ERROR: Push: dropped a message: the message does not decrypt with this subscription's keys"));
}

// Covers the ways a foreground notification is settled: shown by the handler, dropped by the
// handler, or shown by the timeout. A settled notification must ignore further answers, and in the
// background the handler is left out.
TEST_F(LinuxClientTest, TheForegroundHandlerDecidesOrTheNotificationShowsWhenItTakesTooLong)
{
    auto client = launchedClient();
    // The completions are stored and not called, so the test chooses when each answer is given and
    // can leave one open until its time runs out.
    std::vector<std::pair<std::shared_ptr<const OneSignalNotification>, OneSignalClient::Completion>> asked;
    client->setNotificationWillShowInForegroundHandler(
        [&](std::shared_ptr<const OneSignalNotification> notification, OneSignalClient::Completion completion) {
            asked.emplace_back(notification, std::move(completion));
        });
    // The id is spliced between two pieces of text. For "keep" the payload is
    // {"alert":"m","custom":{"i":"keep"}}.
    for (const char* id : { "keep", "drop", "late" })
        distributor->deliver(kApplication, token(), messageFor(std::string(R"({"alert":"m","custom":{"i":")") + id + "\"}}"));
    ASSERT_TRUE(waitFor([&] { return asked.size() == 3; }));
    EXPECT_TRUE(display->shown.empty());
    EXPECT_EQ(asked[0].first->notificationId, "keep");
    EXPECT_EQ(Value::parse(asked[0].first->jsonText)["body"], "m");
    // Handing the notification back shows it, and a null pointer drops it. Both take effect within
    // the call, so one notification is displayed before the dispatcher runs again.
    asked[0].second(asked[0].first);
    asked[1].second(nullptr);
    ASSERT_EQ(display->shown.size(), 1u);
    EXPECT_EQ(display->shown[0].first, "keep");
    // "late" is shown once its time is up; an answer after that changes nothing.
    ASSERT_TRUE(waitFor([&] { return display->shown.size() == 2; }));
    EXPECT_EQ(display->shown[1].first, "late");
    EXPECT_TRUE(log.contains("WARNING: Push: no decision about notification late in time; showing it"));
    // Two answers that come too late in different ways: "late" was already shown by its timeout,
    // and "keep" was already answered once.
    asked[2].second(asked[2].first);
    asked[0].second(asked[0].first);
    // Runs past the 300 ms limit, so a timer still alive for "keep" or "drop" would fire now and
    // add to the display.
    testDispatcher().runFor(std::chrono::milliseconds(400));
    EXPECT_EQ(display->shown.size(), 2u);

    // In the background nobody is asked.
    NotificationCenter::defaultCenter().post(notifications::DidEnterBackground);
    distributor->deliver(kApplication, token(), messageFor(R"({"alert":"bg","custom":{"i":"bg"}})"));
    ASSERT_TRUE(waitFor([&] { return display->shown.size() == 3; }));
    // The count is still three although a fourth message was displayed, so it went past the
    // handler.
    EXPECT_EQ(asked.size(), 3u);
    // The notification centre is shared by the whole process, so the foreground state is announced
    // again before the test ends.
    NotificationCenter::defaultCenter().post(notifications::WillEnterForeground);
}

// Runs a table of calls against one client and compares what arrives at the service. The cases
// build on each other: setEmail and setSMSNumber create the records email-1 and sms-1, which the
// external id cases update and the logouts use afterwards. Reordering or removing a case can
// therefore change what later ones send.
TEST_F(LinuxClientTest, ServiceCallsSendTheseExactRequests)
{
    auto client = launchedClient();
    struct Case {
        const char* name;
        std::function<void(LinuxOneSignalClient&, const std::function<void()>&)> run;
        // Method, target and body of the expected requests. A GET has no body, which is written as
        // a null value.
        std::vector<std::tuple<std::string, std::string, Value>> requests;
        // What the callback should deliver. Null marks calls made here without a callback, such as
        // sendTags, so that the loop does not wait for one.
        Value answer = Value();
    };
    Value answer;
    auto keep = [&](const Value& value) { answer = value; };
    // Wraps a failure under "failed", a key no expected answer has, so a case that fails cannot
    // match by accident and the comparison prints the reason.
    auto fail = [&](const OneSignalError& error) { answer = Value::object({ { "failed", error.userInfo } }); };
    // The callbacks capture `done` by value because it is a reference to a temporary function that
    // is gone once run() returns, while the service answers later. deleteTags is expected to send
    // an empty string for the tag, and an external id goes to the push, email and SMS records in
    // three requests.
    const std::vector<Case> cases {
        { "sendTags", [](auto& c, auto&) { c.sendTags(Value { { "level", "3" }, { "vip", "yes" } }); },
            { { "PUT", "players/player-1", Value { { "app_id", "app-1" }, { "tags", { { "level", "3" }, { "vip", "yes" } } } } } } },
        { "deleteTags", [](auto& c, auto&) { c.deleteTags({ "vip" }); },
            { { "PUT", "players/player-1", Value { { "app_id", "app-1" }, { "tags", { { "vip", "" } } } } } } },
        { "getTags", [&](auto& c, auto& done) { c.getTags([&, done](const Value& v) { keep(v); done(); }, fail); },
            { { "GET", "players/player-1?app_id=app-1", Value() } }, Value { { "level", "3" } } },
        { "setLanguage", [&](auto& c, auto& done) { c.setLanguage("fr", [&, done] { keep("ok"); done(); }, fail); },
            { { "PUT", "players/player-1", Value { { "app_id", "app-1" }, { "language", "fr" } } } }, "ok" },
        { "setEmail", [&](auto& c, auto& done) { c.setEmail("a@example.org", "hash-e", [&, done] { keep("ok"); done(); }, fail); },
            { { "POST", "players", Value { { "app_id", "app-1" }, { "device_type", 11 }, { "identifier", "a@example.org" },
                                         { "device_player_id", "player-1" }, { "email_auth_hash", "hash-e" } } } },
            "ok" },
        { "setSMSNumber", [&](auto& c, auto& done) { c.setSMSNumber("+15550100", std::nullopt, [&, done](const Value& v) { keep(v); done(); }, fail); },
            { { "POST", "players", Value { { "app_id", "app-1" }, { "device_type", 14 }, { "identifier", "+15550100" },
                                         { "device_player_id", "player-1" } } } },
            Value { { "success", true }, { "smsNumber", "+15550100" }, { "smsUserId", "sms-1" } } },
        { "setExternalUserId", [&](auto& c, auto& done) { c.setExternalUserId("user-7", "hash-x", [&, done](const Value& v) { keep(v); done(); }, fail); },
            { { "PUT", "players/player-1", Value { { "app_id", "app-1" }, { "external_user_id", "user-7" }, { "external_user_id_auth_hash", "hash-x" } } },
                { "PUT", "players/email-1", Value { { "app_id", "app-1" }, { "external_user_id", "user-7" }, { "external_user_id_auth_hash", "hash-x" } } },
                { "PUT", "players/sms-1", Value { { "app_id", "app-1" }, { "external_user_id", "user-7" }, { "external_user_id_auth_hash", "hash-x" } } } },
            Value { { "push", { { "success", true } } }, { "email", { { "success", true } } }, { "sms", { { "success", true } } } } },
        { "removeExternalUserId", [&](auto& c, auto& done) { c.removeExternalUserId([&, done](const Value& v) { keep(v); done(); }, fail); },
            { { "PUT", "players/player-1", Value { { "app_id", "app-1" }, { "external_user_id", "" } } },
                { "PUT", "players/email-1", Value { { "app_id", "app-1" }, { "external_user_id", "" } } },
                { "PUT", "players/sms-1", Value { { "app_id", "app-1" }, { "external_user_id", "" } } } },
            Value { { "push", { { "success", true } } }, { "email", { { "success", true } } }, { "sms", { { "success", true } } } } },
        { "logoutEmail", [&](auto& c, auto& done) { c.logoutEmail([&, done] { keep("ok"); done(); }, fail); },
            { { "PUT", "players/email-1", Value { { "app_id", "app-1" }, { "notification_types", -2 } } } }, "ok" },
        { "logoutSMSNumber", [&](auto& c, auto& done) { c.logoutSMSNumber([&, done](const Value& v) { keep(v); done(); }, fail); },
            { { "PUT", "players/sms-1", Value { { "app_id", "app-1" }, { "notification_types", -2 } } } }, Value { { "success", true } } },
        { "postNotification", [&](auto& c, auto& done) {
             // The caller's object has no app_id; the expected body shows that the client adds it
             // before sending.
             c.postNotification(Value { { "contents", { { "en", "Hi" } } }, { "include_player_ids", { "player-1" } } },
                 [&, done](const Value& v) { keep(v); done(); }, fail);
         },
            { { "POST", "notifications", Value { { "contents", { { "en", "Hi" } } }, { "include_player_ids", { "player-1" } }, { "app_id", "app-1" } } } },
            Value { { "id", "notification-1" }, { "recipients", 1 } } },
        { "sendOutcomeWithValue", [&](auto& c, auto& done) { c.sendOutcomeWithValue("bought", 4.5, [&, done](const Value& v) { keep(v["name"].get<std::string>() + " " + v["weight"].dump()); done(); }); },
            { { "POST", "outcomes/measure", Value { { "app_id", "app-1" }, { "id", "bought" }, { "device_type", 8 }, { "weight", 4.5 } } } },
            "bought 4.5" },
        { "sendUniqueOutcome twice", [&](auto& c, auto& done) {
             c.sendUniqueOutcome("first", [](const Value&) { });
             // The same outcome again: one request is expected for the two calls, yet the second
             // caller still gets its callback with the outcome's name.
             c.sendUniqueOutcome("first", [&, done](const Value& v) { keep(v["name"]); done(); });
         },
            { { "POST", "outcomes/measure", Value { { "app_id", "app-1" }, { "id", "first" }, { "device_type", 8 } } } }, "first" },
        { "disablePush", [](auto& c, auto&) { c.disablePush(true); },
            { { "PUT", "players/player-1", Value { { "app_id", "app-1" }, { "notification_types", -2 }, { "identifier", "https://push.example.test/wpush/v2/abc" },
                                                  { "web_auth", base64url::encode(client->keys()->authSecret()) },
                                                  { "web_p256", base64url::encode(client->keys()->publicKey()) } } } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer = Value();
        bool done = false;
        // Taken before the call, so the requests of earlier cases are left out of the comparison.
        const std::size_t before = server.requestCount();
        c.run(*client, [&] { done = true; });
        const auto sent = requestsAfter(before, c.requests.size());
        // Equal sizes are needed as well as matching entries, because the search below would not
        // notice a surplus request.
        ASSERT_EQ(sent.size(), c.requests.size());
        // Requests to several records may arrive in any order.
        for (const auto& [method, target, body] : c.requests) {
            const bool found = std::any_of(sent.begin(), sent.end(), [&](const auto& request) {
                return request.method == method && request.target == target && request.body == body;
            });
            EXPECT_TRUE(found) << method << " " << target << " " << body.dump();
        }
        if (!c.answer.is_null()) {
            ASSERT_TRUE(waitFor([&] { return done; }));
            EXPECT_EQ(answer, c.answer);
        }
    }
    // disablePush was the last case and has no callback, so its effect is read from the state.
    EXPECT_EQ(client->deviceState()["isPushDisabled"], true);
}

TEST_F(LinuxClientTest, FailuresCarryWhatTheServiceReturnedOrWhyThereWasNoReply)
{
    auto client = launchedClient();
    server.answer("POST", "notifications", 400, Value { { "errors", { "All included players are not subscribed" } } });
    std::optional<OneSignalError> failure;
    client->postNotification(Value::object(), [](const Value&) { }, [&](const OneSignalError& error) { failure = error; });
    ASSERT_TRUE(waitFor([&] { return failure.has_value(); }));
    // When the service replied, its body is passed on under "returned" next to the status code.
    EXPECT_EQ(failure->userInfo,
        (Value { { "returned", { { "errors", { "All included players are not subscribed" } } } }, { "statusCode", 400 } }));

    // Nothing listening at the service's address: no reply at all.
    client->setServiceURL("http://127.0.0.1:1/api/v1/");
    // Emptied first, otherwise the wait would be satisfied at once by the failure of the previous
    // call.
    failure.reset();
    client->postNotification(Value::object(), [](const Value&) { }, [&](const OneSignalError& error) { failure = error; });
    ASSERT_TRUE(waitFor([&] { return failure.has_value(); }));
    // The absence of "returned" is how a caller tells that no reply came. The text under "error"
    // is checked for its type alone, not its wording.
    EXPECT_FALSE(failure->userInfo.contains("returned"));
    EXPECT_TRUE(failure->userInfo["error"].is_string());

    failure.reset();
    client->enterLiveActivity("a", "t", [](const Value&) { }, [&](const OneSignalError& error) { failure = error; });
    // There is no wait, because the client refuses live activities within the call itself.
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->userInfo, (Value { { "error", "live activities are not available on this platform" } }));
}

// Consent holds back the traffic to the service, but not the registration with the distributor:
// the endpoint arrives while the request count stays zero.
TEST_F(LinuxClientTest, NothingReachesTheServiceBeforeConsent)
{
    auto client = makeClient();
    client->setRequiresUserPrivacyConsent(true);
    initOneSignalObject(*client, Value(), "app-1");
    ASSERT_TRUE(waitFor([&] { return !client->endpoint().empty(); }));
    client->sendTags(Value { { "a", "1" } });
    // Gives a request sent too early time to arrive. Without this pause the zero below would prove
    // little.
    testDispatcher().runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(client->requiresUserPrivacyConsent());

    client->consentGranted(true);
    EXPECT_FALSE(client->requiresUserPrivacyConsent());
    // Both requests were held until now and leave in order: the device record is created first,
    // then the tags set before consent are written.
    const auto sent = requestsAfter(0, 2);
    EXPECT_EQ(sent[0].target, "players");
    EXPECT_EQ(sent[1].method, "PUT");
    EXPECT_EQ(sent[1].body, (Value { { "app_id", "app-1" }, { "tags", { { "a", "1" } } } }));
}

TEST_F(LinuxClientTest, StatesAndTheirObservers)
{
    auto observer = std::make_shared<RecordingObserver>();
    auto client = makeClient();
    // The observers are added before the first init, so the arrival of the endpoint is already
    // recorded as a change.
    client->addPermissionObserver(observer);
    client->addSubscriptionObserver(observer);
    client->addEmailSubscriptionObserver(observer);
    client->addSMSSubscriptionObserver(observer);
    initOneSignalObject(*client, Value(), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return !client->endpoint().empty(); }));
    ASSERT_EQ(observer->subscription.size(), 1u);
    // The endpoint alone changes the push token. isSubscribed stays false because the service has
    // not given the device a user id yet.
    EXPECT_EQ(observer->subscription[0], Value::parse(R"({
        "from": {"userId": null, "pushToken": null, "isSubscribed": false, "isPushDisabled": false},
        "to": {"userId": null, "pushToken": "https://push.example.test/wpush/v2/abc", "isSubscribed": false, "isPushDisabled": false}})"));
    initOneSignalObject(*client, Value(), "app-1");
    ASSERT_TRUE(waitFor([&] { return observer->subscription.size() == 2; }));
    EXPECT_EQ(observer->subscription[1]["to"]["userId"], "player-1");
    EXPECT_EQ(observer->subscription[1]["to"]["isSubscribed"], true);

    // The desktop's switch: the permission and the subscription change, and the service is told.
    const std::size_t before = server.requestCount();
    permission->flip(false);
    // Switching off moves "status" from 2 to 1. hasPrompted stays false, since nobody has been
    // asked; the prompt below is what changes it.
    EXPECT_EQ(observer->permission, std::vector<Value> { Value::parse(R"({
        "from": {"hasPrompted": false, "provisional": false, "status": 2},
        "to": {"hasPrompted": false, "provisional": false, "status": 1}})") });
    EXPECT_EQ(observer->subscription[2]["to"]["isSubscribed"], false);
    // The device record is updated with 0 where the registration had sent 1.
    EXPECT_EQ(requestsAfter(before, 1)[0].body["notification_types"], 0);
    bool accepted = true;
    // With the switch off the prompt answers false inside the call. Having prompted counts as a
    // change of permission state, so the observer is called again.
    client->promptForPushNotifications(false, [&](bool answer) { accepted = answer; });
    EXPECT_FALSE(accepted);
    EXPECT_EQ(observer->permission.back()["to"]["hasPrompted"], true);

    bool done = false;
    client->setEmail("a@example.org", std::nullopt, [&] { done = true; }, [](const OneSignalError&) { });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(observer->email, std::vector<Value> { Value::parse(R"({
        "from": {"emailUserId": null, "emailAddress": null, "isSubscribed": false},
        "to": {"emailUserId": "email-1", "emailAddress": "a@example.org", "isSubscribed": true}})") });

    // Observers are held weakly.
    observer.reset();
    // The test's pointer was the last owner, so this flip has to get by without the observer.
    permission->flip(true);
}

TEST_F(LinuxClientTest, WithoutADistributorPushIsUnavailableSaidOnceAndInTheState)
{
    // Removed before the client is made, so the client finds no distributor on the bus from its
    // first attempt.
    distributor.reset();
    auto observer = std::make_shared<RecordingObserver>();
    auto client = makeClient();
    client->addSubscriptionObserver(observer);
    initOneSignalObject(*client, Value(), "app-1");
    ASSERT_TRUE(waitFor([&] { return client->deviceState().contains("pushUnavailableReason"); }));
    const auto state = client->deviceState();
    EXPECT_EQ(state["pushUnavailableReason"], "no UnifiedPush distributor on the session bus");
    EXPECT_EQ(state["pushToken"], nullptr);
    EXPECT_EQ(state["isSubscribed"], false);
    // Counts the line and does not just look for it, since a repeated warning would fail here as
    // well.
    EXPECT_EQ(log.count("WARNING: Push: unavailable: no UnifiedPush distributor on the session bus"), 1u);
    // The service still learns of the device, with no endpoint to send to.
    ASSERT_TRUE(waitFor([&] { return server.requestCount() >= 1; }));
    EXPECT_EQ(server.requests()[0].body["notification_types"], -3);
    // The key is missing and not null, so the service is not given an empty endpoint.
    EXPECT_FALSE(server.requests()[0].body.contains("identifier"));
}

TEST_F(LinuxClientTest, TheSubscriptionIsKeptPrivatelyAndReusedByTheNextRun)
{
    std::string firstToken;
    Bytes firstKey;
    {
        auto client = launchedClient();
        firstToken = token();
        firstKey = client->keys()->publicKey();
        // The first run ends here: the fixture's reference goes now, and the local one goes at the
        // closing brace.
        clients.clear();
    }
    const fs::path file = directory / "push" / "subscription.json";
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask strips the file type from st_mode and leaves the permission bits: 0600 for the
    // file, and 0700 for its folder below.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The private key is in that file only: not in the user defaults.
    std::ifstream defaultsFile(directory / "defaults.json");
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    const std::string defaultsText((std::istreambuf_iterator<char>(defaultsFile)), std::istreambuf_iterator<char>());
    EXPECT_EQ(defaultsText.find("privateKey"), std::string::npos);
    // Finding the player id shows that the defaults really were written, so the missing private
    // key is not just the result of an empty file.
    EXPECT_NE(defaultsText.find("player-1"), std::string::npos);

    // Requests of the first run are forgotten, so index 0 below is the first request of the second
    // run.
    server.clear();
    auto client = makeClient();
    initOneSignalObject(*client, Value(), "app-1");
    const auto sent = requestsAfter(0, 1);
    // The device record exists: this run is a new session of it.
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, "players/player-1/on_session");
    // The second run registers again, which adds an entry. Token and public key must be the same
    // as before, or messages encrypted for the old subscription could no longer be read.
    ASSERT_TRUE(waitFor([&] { return distributor->registrations().size() == 2; }));
    EXPECT_EQ(distributor->registrations()[1].token, firstToken);
    EXPECT_EQ(client->keys()->publicKey(), firstKey);

    // Another application id starts a new device record.
    server.clear();
    initOneSignalObject(*client, Value(), "app-2");
    // The stored player id belongs to "app-1", so a different application id must create a record
    // and not open a session on the old one.
    EXPECT_EQ(requestsAfter(0, 1)[0].target, "players");
}

TEST_F(LinuxClientTest, ThePublishedTestVectorDecryptsWithItsKeysInTheStore)
{
    // A subscription record holding the receiving keys of the published test vector.
    fs::create_directories(directory / "push");
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // client reads it. It gets the process's default permissions, which the last check of this
    // test relies on being readable by others.
    std::ofstream(directory / "push" / "subscription.json")
        << Value { { "token", "vector-token" }, { "privateKey", WebPushTestVector::receiverPrivate },
               { "authSecret", WebPushTestVector::authSecret } }
               .dump();
    auto client = makeClient();
    initOneSignalObject(*client, Value(), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return !client->endpoint().empty(); }));
    EXPECT_EQ(distributor->registrations().at(0).token, "vector-token");
    // These bytes were not produced by this project's encryption, so showing the plaintext
    // confirms that decryption agrees with the standard and that the keys came from the stored
    // record.
    distributor->deliver(kApplication, "vector-token", WebPushTestVector::bytes(WebPushTestVector::body), "v-1");
    ASSERT_TRUE(waitFor([&] { return display->shown.size() == 1; }));
    EXPECT_EQ(display->shown[0].second.body, WebPushTestVector::plaintext);
    // The record was readable by others and was made private.
    EXPECT_TRUE(log.contains("Push: " + (directory / "push" / "subscription.json").string() + " was readable by other users; made private"));
}

TEST_F(LinuxClientTest, ANotificationThatLaunchedTheApplicationWaitsForTheOpenedHandler)
{
    auto client = makeClient();
    const std::string target = R"({"notification":{"notificationId":"launch-1"},"action":{"type":0}})";
    // The opened notification comes in through the launch options, before any handler exists, so
    // the client has to keep it.
    initOneSignalObject(*client,
        Value { { "action", { { "name", LinuxOneSignalClient::kOpenedActionName }, { "target", target } } } }, std::nullopt);
    std::vector<std::string> opened;
    client->setNotificationOpenedHandler([&](std::shared_ptr<const OneSignalOpenedResult> result) { opened.push_back(result->jsonText); });
    // Delivered while the handler was being set, with the target's text unchanged.
    EXPECT_EQ(opened, std::vector<std::string> { target });
    // Launch options for something else are not an opened notification.
    auto other = makeClient();
    initOneSignalObject(*other, Value { { "action", { { "name", "another" }, { "target", target } } } }, std::nullopt);
    std::vector<std::string> none;
    other->setNotificationOpenedHandler([&](std::shared_ptr<const OneSignalOpenedResult> result) { none.push_back(result->jsonText); });
    // The target is the same as before and just the action's name differs, so the name alone
    // decides whether the options count as an opened notification.
    EXPECT_TRUE(none.empty());
}

TEST_F(LinuxClientTest, LogLinesFollowTheLevelSet)
{
    auto client = makeClient();
    client->log(OneSignalLogLevel::Error, "shown by default");
    client->log(OneSignalLogLevel::Verbose, "hidden by default");
    // The first level is the one the checks depend on: raising it lets Verbose lines through, and
    // None below silences even Fatal. The second is None both times.
    client->setLogLevel(OneSignalLogLevel::Verbose, OneSignalLogLevel::None);
    client->log(OneSignalLogLevel::Verbose, "shown now");
    client->setLogLevel(OneSignalLogLevel::None, OneSignalLogLevel::None);
    client->log(OneSignalLogLevel::Fatal, "silenced");
    EXPECT_TRUE(log.contains("ERROR: shown by default"));
    EXPECT_TRUE(log.contains("VERBOSE: shown now"));
    // Lines held back earlier are not written later when the level is raised.
    EXPECT_FALSE(log.contains("VERBOSE: hidden by default"));
    EXPECT_FALSE(log.contains("FATAL: silenced"));
}

} // namespace
