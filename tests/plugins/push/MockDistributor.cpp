/*
 * Plays the distributor's side of UnifiedPush on a D-Bus connection, in both protocol versions.
 * Incoming calls arrive in methodCall(), which notes them, answers from the options and, after a
 * successful registration, sends the endpoint. Calls to an application all leave through
 * callConnector() and finish in delivered(), which counts the answers to messages and collects
 * their ids. The lists of what was seen share one mutex, and a liveness marker lets a reply that
 * comes after destruction be dropped.
 */
#include "MockDistributor.h"

#include "base/Owned.h"

namespace tsr::testing {

namespace {

// Version 2 passes one dictionary each way, version 1 passes strings by position. GDBus checks
// incoming arguments against these signatures before it calls methodCall(), which can therefore
// unpack them without checking their types.
constexpr const char* kInterfaceXml = R"(<node>
  <interface name="org.unifiedpush.Distributor2">
    <method name="Register"><arg type="a{sv}" direction="in"/><arg type="a{sv}" direction="out"/></method>
    <method name="Unregister"><arg type="a{sv}" direction="in"/><arg type="a{sv}" direction="out"/></method>
  </interface>
  <interface name="org.unifiedpush.Distributor1">
    <method name="Register"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
    <method name="Unregister"><arg type="s" direction="in"/></method>
  </interface>
</node>)";

// Returns a floating variant, and takes over the floating values it is given. The caller hands the
// result straight to g_variant_new() with "@a{sv}", which takes it over in turn, so no one has to
// free it.
GVariant* dictionary(std::initializer_list<std::pair<const char*, GVariant*>> entries)
{
    GVariantBuilder builder;
    // The type is stated outright, so an empty list still yields a valid empty dictionary, as the
    // answer to Unregister needs.
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [key, value] : entries)
        g_variant_builder_add(&builder, "{sv}", key, value);
    return g_variant_builder_end(&builder);
}

std::string lookup(GVariant* arguments, const char* key)
{
    const char* value = nullptr;
    // "&s" borrows the text from the variant; returning a std::string copies it before the variant
    // can go away. A missing key and a value that is not a string both give an empty string.
    return g_variant_lookup(arguments, key, "&s", &value) ? value : "";
}

// Travels with one outgoing call and is freed in delivered(). It holds a weak marker instead of
// the distributor itself, because the reply may arrive after the distributor is gone.
struct Call {
    std::weak_ptr<MockDistributor*> alive;
    bool recordAnswer;
};

} // namespace

std::string uniqueName(GDBusConnection* connection) { return g_dbus_connection_get_unique_name(connection); }

MockDistributor::MockDistributor(GObjectPtr<GDBusConnection> connection, Options options)
    : m_connection(std::move(connection))
    , m_options(std::move(options))
    , m_alive(std::make_shared<MockDistributor*>(this))
{
    // Static, so it is parsed once and the interface descriptions looked up in it stay valid for
    // every distributor in the process.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
    static const GDBusInterfaceVTable vtable { &MockDistributor::methodCall, nullptr, nullptr, {} };
    for (const auto& [name, wanted] : { std::pair { "org.unifiedpush.Distributor2", m_options.version2 },
             std::pair { "org.unifiedpush.Distributor1", m_options.version1 } }) {
        if (!wanted)
            continue;
        // GDBus keeps the bare this pointer as user data, so the destructor has to unregister each
        // id collected here.
        m_registrations.push_back(g_dbus_connection_register_object(m_connection.get(), "/org/unifiedpush/Distributor",
            g_dbus_node_info_lookup_interface(node, name), &vtable, this, nullptr, nullptr));
    }
    // The name is requested after the objects are registered, so a program that sees the name
    // appear can call Register at once.
    GVariantPtr reply(g_dbus_connection_call_sync(m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", m_options.name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    // Stays 0 when the request fails and there is no reply, so owned() is then false.
    guint32 result = 0;
    if (reply)
        g_variant_get(reply.get(), "(u)", &result);
    m_owned = result == 1;
}

MockDistributor::~MockDistributor()
{
    *m_alive = nullptr;
    // The marker is cleared before this, so delivered() already sees the distributor as gone while
    // the rest is taken down.
    for (unsigned id : m_registrations)
        g_dbus_connection_unregister_object(m_connection.get(), id);
    g_dbus_connection_call_sync(m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", m_options.name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
}

std::vector<MockDistributor::Registration> MockDistributor::registrations() const
{
    std::lock_guard lock(m_mutex);
    return m_seen;
}

std::vector<std::string> MockDistributor::unregistrations() const
{
    std::lock_guard lock(m_mutex);
    return m_unregistrations;
}

std::vector<std::string> MockDistributor::acknowledgements() const
{
    std::lock_guard lock(m_mutex);
    return m_acknowledgements;
}

int MockDistributor::deliveriesAnswered() const
{
    std::lock_guard lock(m_mutex);
    return m_answered;
}

void MockDistributor::methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    auto* self = static_cast<MockDistributor*>(data);
    // Both versions share this handler, and the interface name alone tells them apart; the object
    // path is the same.
    const bool version2 = std::string(interface) == "org.unifiedpush.Distributor2";
    Registration registration;
    registration.version = version2 ? 2 : 1;
    if (std::string(method) == "Unregister") {
        std::string token;
        if (version2) {
            GVariantPtr arguments(g_variant_get_child_value(parameters, 0));
            token = lookup(arguments.get(), "token");
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{sv})", dictionary({})));
        } else {
            const gchar* value = nullptr;
            g_variant_get(parameters, "(&s)", &value);
            token = value;
            // Version 1 declares no output for Unregister, so the reply carries no value, while
            // version 2 returns an empty dictionary.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
        std::lock_guard lock(self->m_mutex);
        self->m_unregistrations.push_back(token);
        return;
    }
    if (version2) {
        GVariantPtr arguments(g_variant_get_child_value(parameters, 0));
        registration.service = lookup(arguments.get(), "service");
        registration.token = lookup(arguments.get(), "token");
        registration.description = lookup(arguments.get(), "description");
    } else {
        const gchar *service = nullptr, *token = nullptr, *description = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &service, &token, &description);
        registration = Registration { 1, service, token, description };
    }
    {
        // Recorded before the answer goes out, so an application that has its answer is already
        // listed in registrations(). The inner block releases the lock before any D-Bus call is
        // made.
        std::lock_guard lock(self->m_mutex);
        self->m_seen.push_back(registration);
    }
    // Any other text in the option counts as a refusal: it is sent as given, together with the
    // reason, and no endpoint follows.
    const bool succeeded = self->m_options.answer == "REGISTRATION_SUCCEEDED";
    if (version2) {
        GVariant* answer = succeeded
            ? dictionary({ { "success", g_variant_new_string(self->m_options.answer.c_str()) } })
            : dictionary({ { "success", g_variant_new_string(self->m_options.answer.c_str()) },
                  { "reason", g_variant_new_string(self->m_options.reason.c_str()) } });
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{sv})", answer));
    } else {
        g_dbus_method_invocation_return_value(invocation,
            g_variant_new("(ss)", self->m_options.answer.c_str(), succeeded ? "" : self->m_options.reason.c_str()));
    }
    // Sent after the answer on the same connection, so the application gets the result of Register
    // first and the endpoint second, in the protocol version it registered with.
    if (succeeded)
        self->sendEndpoint(registration.service, registration.token, self->m_options.endpoint, registration.version);
}

void MockDistributor::callConnector(const std::string& service, int version, const char* method, GVariant* parameters,
    bool recordAnswer)
{
    // Returns without waiting, so the test must run the main context for delivered() to be called.
    // No reply type is demanded, because the two versions answer differently. The call fails after
    // 10 seconds without an answer.
    g_dbus_connection_call(m_connection.get(), service.c_str(), "/org/unifiedpush/Connector",
        version == 2 ? "org.unifiedpush.Connector2" : "org.unifiedpush.Connector1", method, parameters, nullptr,
        version == 2 ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &MockDistributor::delivered,
        new Call { m_alive, recordAnswer });
}

void MockDistributor::delivered(GObject* source, GAsyncResult* result, gpointer data)
{
    // Takes ownership first, so the record is freed on every path, including the early return.
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
    auto alive = call->alive.lock();
    // Lock() fails once the marker is destroyed; the inner pointer is null from the moment the
    // destructor starts. Endpoint and unregistered calls stop here too, since only messages are
    // counted.
    if (!alive || !*alive || !call->recordAnswer)
        return;
    MockDistributor& self = **alive;
    std::lock_guard lock(self.m_mutex);
    // Counts each finished message call, even one that ended in an error and has no reply.
    ++self.m_answered;
    // Only a reply made of one dictionary can carry an id; an empty reply still counts as answered
    // but adds no acknowledgement.
    if (reply && g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(a{sv})"))) {
        GVariantPtr answer(g_variant_get_child_value(reply.get(), 0));
        const std::string id = lookup(answer.get(), "id");
        if (!id.empty())
            self.m_acknowledgements.push_back(id);
    }
}

void MockDistributor::deliver(const std::string& service, const std::string& token, const Bytes& message,
    const std::string& id, int version)
{
    // Copies the bytes, so the caller's message need not outlive this call, although the delivery
    // is asynchronous.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, message.data(), message.size(), 1);
    // Version 2 leaves the "id" key out when the id is empty. Version 1 passes its arguments by
    // position, so there the empty string is sent.
    if (version == 2) {
        GVariant* arguments = id.empty()
            ? dictionary({ { "token", g_variant_new_string(token.c_str()) }, { "message", bytes } })
            : dictionary({ { "token", g_variant_new_string(token.c_str()) }, { "message", bytes },
                  { "id", g_variant_new_string(id.c_str()) } });
        callConnector(service, 2, "Message", g_variant_new("(@a{sv})", arguments), true);
    } else {
        callConnector(service, 1, "Message", g_variant_new("(s@ays)", token.c_str(), bytes, id.c_str()), true);
    }
}

void MockDistributor::sendEndpoint(const std::string& service, const std::string& token, const std::string& endpoint, int version)
{
    if (version == 2) {
        callConnector(service, 2, "NewEndpoint",
            g_variant_new("(@a{sv})",
                dictionary({ { "token", g_variant_new_string(token.c_str()) }, { "endpoint", g_variant_new_string(endpoint.c_str()) } })),
            false);
    } else {
        callConnector(service, 1, "NewEndpoint", g_variant_new("(ss)", token.c_str(), endpoint.c_str()), false);
    }
}

void MockDistributor::sendUnregistered(const std::string& service, const std::string& token, int version)
{
    if (version == 2)
        callConnector(service, 2, "Unregistered",
            g_variant_new("(@a{sv})", dictionary({ { "token", g_variant_new_string(token.c_str()) } })), false);
    else
        callConnector(service, 1, "Unregistered", g_variant_new("(s)", token.c_str()), false);
}

} // namespace tsr::testing
