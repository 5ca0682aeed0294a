// Push in real WebKitGTK pages, on a private session bus with a mock UnifiedPush distributor
// and a mock notification server, against a loopback mock of the service's REST API.
#include "BusThread.h"
#include "E2EHarness.h"
#include "MockDistributor.h"
#include "MockNotificationServer.h"
#include "MockServiceServer.h"
#include "PrivateBus.h"
#include "WebPushTestVector.h"

#include "base/Owned.h"
#include "plugins/push/Base64Url.h"
#include "plugins/push/WebPushMessage.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <unistd.h>

using namespace tsr;
using namespace tsr::e2e;
using namespace tsr::testing;
namespace fs = std::filesystem;

namespace {

// Names the application's configuration directory, its bus name and the distributor's delivery
// target, so it has to agree with the ID the test bundles run under.
constexpr const char* kApplication = "org.tessara.e2e.push";

// A file that cannot be opened gives an empty string, which lets the launch test poll a log that
// may not exist yet.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the text is complete on disk before
// another program is started to read it.
void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }

// Copies a push bundle into the workspace with the page scripts and the service's address.
fs::path copyPushBundle(const E2EWorkspace& workspace, const std::string& name, const std::string& serviceURL)
{
    const fs::path target = workspace.root() / "bundles" / name;
    fs::copy(sourceDirectory() / "tests/plugins/push/e2e/bundles" / name, target,
        fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(target / "www/js");
    // Each pair is a path below the source directory and the file's name in the bundle's www/js,
    // which flattens scripts from different places into one directory.
    for (const auto& [from, to] : { std::pair { "js/tessara.js", "tessara.js" }, std::pair { "js/push.js", "push.js" },
             std::pair { "tests/e2e/bundles/common/e2e.js", "e2e.js" } })
        fs::copy_file(sourceDirectory() / from, target / "www/js" / to, fs::copy_options::overwrite_existing);
    std::string config = readFile(target / "config.xml");
    // The mock server's address is known only once it runs, so the bundle carries a placeholder
    // that is filled in within the copy, never in the source tree.
    config = std::regex_replace(config, std::regex("@SERVICE_URL@"), serviceURL);
    writeFile(target / "config.xml", config);
    return target;
}

// The subscription record of the published test vector's receiver, where the application
// keeps its own: the messages the test encrypts go to the same keys.
void writeVectorSubscription(const E2EWorkspace& workspace)
{
    // Has to be written before the host starts, because the test expects the application to use
    // these keys from its first registration.
    const fs::path directory = workspace.root() / "config" / kApplication / "push";
    fs::create_directories(directory);
    fs::permissions(directory, fs::perms::owner_all, fs::perm_options::replace);
    // No public key is stored. The device record is later expected to contain receiverPublic, so
    // the application has to derive it from this private key. The token is the one the test's
    // deliveries are addressed to.
    writeFile(directory / "subscription.json",
        Value { { "version", 1 }, { "token", "e2e-token" }, { "privateKey", WebPushTestVector::receiverPrivate },
            { "authSecret", WebPushTestVector::authSecret } }
            .dump());
    fs::permissions(directory / "subscription.json", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

// Encrypts with the keys the application reported, as a push service would, so a message that gets
// shown also proves that the reported keys match the private ones in use.
Bytes encryptFor(const Value& deviceRecord, const std::string& payload)
{
    auto publicKey = base64url::decode(deviceRecord.at("web_p256").get<std::string>());
    auto secret = base64url::decode(deviceRecord.at("web_auth").get<std::string>());
    auto message = WebPushMessage::encrypt(Bytes(payload.begin(), payload.end()), *publicKey, *secret);
    EXPECT_TRUE(message.ok());
    // A failed encryption is already recorded as a test failure; the empty result lets the
    // callback finish.
    return message.ok() ? message.value() : Bytes();
}

// Follows messages by two routes, the push-test tool and the distributor, through to the
// notifications on display. The page sets the pace: the test reacts to the STEP lines it prints,
// and checks the mocks after the host has ended.
TEST(PushEndToEnd, DeliveryDisplayAndOpeningReachThePage)
{
    E2EWorkspace workspace;
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "no private session bus";
    MockServiceServer service;
    service.answer("POST", "notifications", 400, Value { { "errors", { "All included players are not subscribed" } } });
    writeVectorSubscription(workspace);
    const fs::path bundle = copyPushBundle(workspace, "delivery", service.baseURL());

    BusThread desktop;
    std::unique_ptr<MockDistributor> distributor;
    std::unique_ptr<MockNotificationServer> notifications;
    // Connections dispatch in the default context of the thread that makes them. Made on the
    // test's own thread, the mocks would get no calls while it is occupied with running the host.
    desktop.run([&] {
        distributor = std::make_unique<MockDistributor>(bus.connect(), MockDistributor::Options {});
        notifications = std::make_unique<MockNotificationServer>(bus.connect());
        // Set before the host starts, so the notification cannot arrive ahead of the request to
        // click it.
        notifications->clickWhenShown("Show me");
    });
    // Without both names the application would find no distributor or no notification service, and
    // the later checks would fail less clearly.
    ASSERT_TRUE(distributor->owned() && notifications->owned());

    HostRunOptions options;
    // Leaves room for the tool's own limit of 60 seconds, which is spent while the host is
    // running.
    options.quitAfterSeconds = 90;
    // The time zone and locale are fixed because the device record checked below contains them, as
    // timezone 0 and language "en".
    options.environment = { { "DBUS_SESSION_BUS_ADDRESS", bus.address() }, { "TZ", "UTC" }, { "LANG", "C.UTF-8" } };
    // Stays empty if the page never reaches its push-test step, which the test reports separately
    // from a tool that ran and failed.
    std::optional<ChildResult> tool;
    options.onLine = [&](ChildProcess&, const OutputLine& line, bool isError) {
        if (!isError && line.text == "console: STEP ready for push-test") {
            // What an application's developer runs: `tessara push-test BUNDLE PAYLOAD.json`.
            writeFile(workspace.root() / "payload.json", R"({"title":"From the tool","alert":"Delivered locally","custom":{"i":"tool-1"}})");
            ChildProcess::Options run;
            run.program = TSR_PUSH_TEST;
            run.arguments = { bundle.string(), (workspace.root() / "payload.json").string() };
            // The tool shares the workspace's directories with the host and needs the private bus
            // to reach the running application.
            run.environment = workspace.environment();
            run.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
            run.timeout = std::chrono::seconds(60);
            tool = ChildProcess::run(run);
            return;
        }
        if (isError || line.text != "console: STEP ready for messages")
            return;
        // The first request is the device record, sent before the page announces that it is ready;
        // at() throws if there is none.
        const Value record = service.requests().at(0).body;
        // Waits until the deliveries are made, so capturing the local record by reference is
        // sound.
        desktop.run([&] {
            distributor->deliver(kApplication, "e2e-token",
                encryptFor(record, R"({"title":"Show me","alert":"Shown by the page","custom":{"i":"show-me","a":{"order":7}}})"),
                "m-show");
            distributor->deliver(kApplication, "e2e-token",
                encryptFor(record, R"({"title":"Hide me","alert":"Suppressed by the page","custom":{"i":"hide-me"}})"), "m-hide");
            // Sent as it stands, since it was encrypted for the keys written to subscription.json.
            // Its plaintext is a bare sentence, not JSON, so it also covers messages without a
            // title.
            distributor->deliver(kApplication, "e2e-token", WebPushTestVector::bytes(WebPushTestVector::body), "m-vector");
        });
    };
    const HostRun run = runHost(workspace, bundle, options);
    expectPagePassed(run, 6);
    ASSERT_TRUE(tool.has_value()) << run.transcript();
    EXPECT_EQ(tool->exitStatus, 0) << tool->transcript();
    EXPECT_EQ(tool->outLines(), std::vector<std::string> { std::string("push-test: delivered to ") + kApplication });

    // The distributor registered the application and had its three messages acknowledged.
    std::vector<MockDistributor::Registration> registrations;
    std::vector<std::string> acknowledged;
    std::vector<MockNotificationServer::Shown> shown;
    // The results are copied out and the mocks destroyed on the thread that dispatches their
    // calls, so no handler can be running meanwhile.
    desktop.run([&] {
        registrations = distributor->registrations();
        acknowledged = distributor->acknowledgements();
        shown = notifications->shown();
        distributor.reset();
        notifications.reset();
    });
    ASSERT_EQ(registrations.size(), 1u) << run.transcript();
    EXPECT_EQ(registrations[0].service, kApplication);
    EXPECT_EQ(registrations[0].token, "e2e-token");
    EXPECT_EQ(registrations[0].description, "Push");
    // Sorted because the test does not depend on the order in which the acknowledgements arrive.
    std::sort(acknowledged.begin(), acknowledged.end());
    EXPECT_EQ(acknowledged, (std::vector<std::string> { "m-hide", "m-show", "m-vector" }));
    // (the push-test message went straight to the application, not through the distributor)

    // Shown: the one the page kept, the test vector (titled with the application's name) and the
    // push-test message; not the one it suppressed.
    std::vector<std::string> summaries;
    for (const auto& notification : shown) {
        // Joining title and body checks that they belong together, for example "Show me: Shown by
        // the page".
        summaries.push_back(notification.summary + ": " + notification.body);
        // A click on the notification activates its default action.
        EXPECT_EQ(notification.actions, (std::vector<std::string> { "default", "" }));
    }
    std::sort(summaries.begin(), summaries.end());
    // Four messages were sent, three by the distributor and one by the tool; with "Hide me"
    // suppressed, three remain.
    EXPECT_EQ(summaries, (std::vector<std::string> { "From the tool: Delivered locally",
                             "Push: When I grow up, I want to be a watermelon", "Show me: Shown by the page" }))
        << run.transcript();

    // The device record the service was given carries the subscription.
    const auto requests = service.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "players");
    Value record = requests[0].body;
    // These two values depend on the machine, so only their type is checked. With them removed,
    // the rest is compared as a whole, and an unexpected extra field fails the test too.
    EXPECT_TRUE(record["device_os"].is_string() && record["device_model"].is_string());
    record.erase("device_os");
    record.erase("device_model");
    EXPECT_EQ(record, (Value { { "app_id", "e2e-app" }, { "device_type", 8 }, { "language", "en" }, { "timezone", 0 },
                          { "sdk", "1.0.0" }, { "game_version", "3.0" }, { "notification_types", 1 },
                          { "identifier", "https://push.example.test/wpush/v2/abc" },
                          { "web_auth", WebPushTestVector::authSecret }, { "web_p256", WebPushTestVector::receiverPublic } }));
    EXPECT_EQ(requests[0].headers.at("sdk-wrapper"), "onesignal/tessara/1.0.0");
    // Exactly one registration is expected in the log: a repeated one fails as well as a missing
    // one.
    EXPECT_EQ(run.countLog("UnifiedPush: registered with org.unifiedpush.Distributor.test (version 2)"), 1) << run.transcript();
}

// Starts the application through the bus with an action to perform, and checks that the page still
// gets the opened notification after its init. No distributor is made here, so this also shows
// that opening works without one.
TEST(PushEndToEnd, ALaunchByActivationDeliversOpenedAfterInit)
{
    E2EWorkspace workspace;
    MockServiceServer service;
    const fs::path bundle = copyPushBundle(workspace, "launch", service.baseURL());
    const fs::path output = workspace.root() / "activated.log";
    // The bus starts the application, as the desktop's bus does for an installed one, with the
    // workspace's directories.
    std::map<std::string, std::string> environment = workspace.environment();
    PrivateBus bus(environment, output);
    ASSERT_FALSE(bus.address().empty()) << "no private session bus";
    // Has to exist before the call below, since the bus looks up the name here to find the program
    // to start. The host ends itself after 60 seconds at the latest.
    writeFile(bus.serviceDirectory() / (std::string(kApplication) + ".service"),
        std::string("[D-BUS Service]\nName=") + kApplication + "\nExec=" + TSR_E2E_HOST + " " + bundle.string()
            + " --headless --quit-after 60 --gapplication-service\n");

    // A click on a notification of the application, which is not running: what the desktop's
    // notification service does (org.freedesktop.Application.ActivateAction on its name).
    const std::string target = R"({"notification":{"notificationId":"launch-1","title":"Launched","body":"Open me",)"
                               R"("additionalData":null,"launchURL":null,"actionButtons":[],"rawPayload":"{}"},"action":{"type":0}})";
    auto connection = bus.connect();
    GErrorPtr error;
    GVariantBuilder targets;
    g_variant_builder_init(&targets, G_VARIANT_TYPE("av"));
    // ActivateAction takes its parameter as an array of variants; the single element is the
    // notification as JSON text.
    g_variant_builder_add(&targets, "v", g_variant_new_string(target.c_str()));
    // The object path is the application ID with slashes for dots. Calling a name without an owner
    // makes the bus start the service and hold the message until the name is taken, so the 60000
    // ms also cover the start. The null argument stands for an empty a{sv} dictionary.
    GVariantPtr reply(g_dbus_connection_call_sync(connection.get(), kApplication, "/org/tessara/e2e/push",
        "org.freedesktop.Application", "ActivateAction",
        g_variant_new("(sava{sv})", "push-notification-opened", &targets, nullptr), nullptr, G_DBUS_CALL_FLAGS_NONE, 60000,
        nullptr, outParam(error)));
    // The application's output is added to the failure text because the bus, not this test,
    // started the process.
    ASSERT_TRUE(reply) << (error ? error->message : "no reply") << "\n" << readFile(output);

    // The application runs its page, then quits by itself: its name leaves the bus.
    std::string log;
    // 900 rounds with a pause of 100 ms wait at least 90 seconds, which outlasts the host's own
    // limit of 60.
    for (int waited = 0; waited < 900; ++waited) {
        // The question goes to the bus itself, so it does not start the application again. An
        // error reply, as for a name without an owner, leaves owner null and ends the loop.
        GVariantPtr owner(g_dbus_connection_call_sync(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", kApplication), G_VARIANT_TYPE("(s)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
        // Read after the query, so the last round also picks up what was written before the name
        // was gone.
        log = readFile(output);
        if (!owner)
            break;
        ::usleep(100000);
    }
    EXPECT_NE(log.find("console: PASS the notification that launched the application arrives after init"), std::string::npos) << log;
    EXPECT_NE(log.find("console: DONE 1 passed, 0 failed"), std::string::npos) << log;
    // Expected here, as nothing on this bus provides a distributor.
    EXPECT_NE(log.find("WARNING: Push: unavailable: no UnifiedPush distributor on the session bus"), std::string::npos) << log;
    // The page of the activated application was the only one: nothing else was launched.
    std::size_t loads = 0;
    // Searching on from at + 1 steps past the match just counted; npos ends the loop, so an empty
    // log gives 0.
    for (std::size_t at = log.find("TestProbe: page loaded"); at != std::string::npos; at = log.find("TestProbe: page loaded", at + 1))
        ++loads;
    EXPECT_EQ(loads, 1u) << log;
}

} // namespace
