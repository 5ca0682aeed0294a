// tessara-push-test BUNDLE_DIR PAYLOAD.json
//
// Delivers a push message to the running application of a bundle, the way a UnifiedPush
// distributor does: the payload is encrypted for the application's own Web Push subscription
// (RFC 8291, with the keys the application keeps) and handed to its connector over the
// session bus (org.unifiedpush.Connector2.Message). The application decrypts it and treats it
// as any pushed notification: the page's will-show handler decides, the desktop shows it, a
// click opens it.
//
// The payload is the service's notification form, for example
//   {"title": "Hello", "alert": "From push-test", "custom": {"i": "n-1", "a": {"key": "value"}}}
// or plain text (the body). Exit status 0 when the application acknowledged the message.
#include "base/Bundle.h"
#include "base/Owned.h"
#include "plugins/push/PushSubscriptionStore.h"
#include "plugins/push/UnifiedPushConnector.h"
#include "plugins/push/WebPushMessage.h"

#include <cstdio>
#include <fstream>
#include <gio/gio.h>
#include <iterator>
#include <string>

using namespace tsr;

namespace {

// What fits in one Web Push message of the size push services must accept.
constexpr std::size_t kLargestPayload = 4096 - WebPushMessage::kHeaderSize - 1 - WebPushMessage::kTagSize;

int fail(const std::string& message)
{
    std::fprintf(stderr, "push-test: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BUNDLE_DIR PAYLOAD.json\n", argc > 0 ? argv[0] : "tessara-push-test");
        return 2;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(argv[1], error))
        return fail(std::string("'") + argv[1] + "' is not an application bundle directory");
    Bundle bundle(std::filesystem::absolute(argv[1], error));
    const std::string application = bundle.identifier();

    std::ifstream file(argv[2], std::ios::binary);
    if (!file)
        return fail(std::string("cannot read ") + argv[2]);
    const std::string payload((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (payload.empty() || payload.size() > kLargestPayload)
        return fail("the payload must have 1 to " + std::to_string(kLargestPayload) + " bytes");

    auto record = PushSubscriptionStore(PushSubscriptionStore::defaultFile(application)).load();
    if (!record)
        return fail("the subscription of " + application + " is unusable: " + record.error().message);
    if (!record->keys || record->token.empty())
        return fail(application + " has no push subscription yet: run it once with the push plugin in its config.xml");
    auto message = WebPushMessage::encrypt(Bytes(payload.begin(), payload.end()), record->keys->publicKey(), record->keys->authSecret());
    if (!message)
        return fail("cannot encrypt the payload: " + message.error().message);

    GErrorPtr busError;
    auto connection = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, outParam(busError)));
    if (!connection)
        return fail(std::string("no session bus: ") + (busError ? busError->message : "unknown error"));
    GCharPtr uuid(g_uuid_string_random());
    const std::string id = std::string("push-test-") + uuid.get();
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "token", g_variant_new_string(record->token.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "message",
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, message->data(), message->size(), 1));
    g_variant_builder_add(&arguments, "{sv}", "id", g_variant_new_string(id.c_str()));
    GErrorPtr callError;
    GVariantPtr reply(g_dbus_connection_call_sync(connection.get(), application.c_str(), UnifiedPushConnector::kConnectorPath,
        "org.unifiedpush.Connector2", "Message", g_variant_new("(a{sv})", &arguments), G_VARIANT_TYPE("(a{sv})"),
        G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, outParam(callError)));
    if (!reply)
        return fail(application + " did not take the message (is it running?): " + (callError ? callError->message : "no reply"));
    GVariantPtr answer(g_variant_get_child_value(reply.get(), 0));
    const char* acknowledged = nullptr;
    if (!g_variant_lookup(answer.get(), "id", "&s", &acknowledged) || id != acknowledged)
        return fail(application + " did not acknowledge the message (another subscription?)");
    std::printf("push-test: delivered to %s\n", application.c_str());
    return 0;
}
