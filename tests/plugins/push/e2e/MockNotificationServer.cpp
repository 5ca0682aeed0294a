/*
 * Plays the desktop's notification service on a D-Bus connection: it exports an object, claims the
 * service's name, records each Notify call and can answer one with a simulated click. Calls arrive
 * in the main context that was the thread default at construction, while the record and the set of
 * summaries to click are guarded by a mutex for other threads. A summary has to be registered
 * before its notification arrives, since the set is looked up once, during Notify.
 */
#include "MockNotificationServer.h"

#include "base/Owned.h"

namespace tsr::testing {

namespace {

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

constexpr const char* kInterfaceXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// Holds its own connection reference, so a click that is still waiting does not depend on the
// server object.
struct Click {
    GObjectPtr<GDBusConnection> connection;
    std::uint32_t id;
};

gboolean click(gpointer data)
{
    // Takes ownership of the heap object, which is freed on return. The source must therefore run
    // once, which G_SOURCE_REMOVE ensures.
    std::unique_ptr<Click> pending(static_cast<Click*>(data));
    g_dbus_connection_emit_signal(pending->connection.get(), nullptr, kPath, kInterface, "ActionInvoked",
        g_variant_new("(us)", pending->id, "default"), nullptr);
    return G_SOURCE_REMOVE;
}

} // namespace

MockNotificationServer::MockNotificationServer(GObjectPtr<GDBusConnection> connection)
    : m_connection(std::move(connection))
{
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
    static const GDBusInterfaceVTable vtable { &MockNotificationServer::methodCall, nullptr, nullptr, {} };
    // The object is exported before the name is requested, so a client that sees the name already
    // finds the methods behind it.
    m_registration = g_dbus_connection_register_object(
        m_connection.get(), kPath, g_dbus_node_info_lookup_interface(node, kInterface), &vtable, this, nullptr, nullptr);
    // Flag 4 asks the bus not to queue this connection if another one has the name. Reply 1 means
    // it became the primary owner; a failed call leaves result at 0, so owned() is false.
    GVariantPtr reply(g_dbus_connection_call_sync(m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", kInterface, 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    guint32 result = 0;
    if (reply)
        g_variant_get(reply.get(), "(u)", &result);
    m_owned = result == 1;
}

MockNotificationServer::~MockNotificationServer()
{
    // Calls get this object as their data, so destroy it on the thread that dispatches them. The
    // ID is 0 when registration failed.
    if (m_registration)
        g_dbus_connection_unregister_object(m_connection.get(), m_registration);
}

void MockNotificationServer::clickWhenShown(const std::string& summary)
{
    std::lock_guard lock(m_mutex);
    m_clickSummaries.insert(summary);
}

std::vector<MockNotificationServer::Shown> MockNotificationServer::shown() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

void MockNotificationServer::methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    auto* self = static_cast<MockNotificationServer*>(data);
    const std::string name = method;
    if (name == "GetCapabilities") {
        const gchar* capabilities[] = { "actions", "body", nullptr };
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
        return;
    }
    if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "mock", "tessara", "1", "1.2"));
        return;
    }
    if (name == "CloseNotification") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    // What remains is Notify: GDBus itself rejects methods that the interface description lacks.
    Shown shown;
    const gchar *application = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    gint32 timeout = 0;
    // The & formats borrow strings from parameters, so they are copied into shown below. The
    // iterator and the hints are new references, released after the loop.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &application, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action))
        shown.actions.push_back(action);
    g_variant_iter_free(actions);
    g_variant_unref(hints);
    bool clickIt = false;
    {
        std::lock_guard lock(self->m_mutex);
        // New IDs start at 1. A replacement keeps its ID but is appended as another record: after
        // IDs 1 and 2, replacing 1 records 1 again, and the next new notification gets 4.
        shown.id = replaces ? replaces : static_cast<std::uint32_t>(self->m_shown.size() + 1);
        shown.application = application;
        shown.summary = summary;
        shown.body = body;
        self->m_shown.push_back(shown);
        clickIt = self->m_clickSummaries.count(shown.summary) != 0;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", shown.id));
    if (clickIt) {
        // A moment later, as a user would: the application has read the answer by then.
        GSource* source = g_timeout_source_new(200);
        // There is no destroy function because click() deletes the Click itself.
        g_source_set_callback(source, &click, new Click { self->m_connection, shown.id }, nullptr);
        g_source_attach(source, g_main_context_get_thread_default());
        g_source_unref(source);
    }
}

} // namespace tsr::testing
