/*
 * Broadcasts the badge count over D-Bus and remembers it, so that it can be sent again when a
 * listener appears. Whether badges are permitted is found in two steps: an asynchronous question
 * to the bus about the listener's name, then a look at the desktop's notification settings.
 * Without a connection, counts are only remembered and the answer is no.
 */
#include "plugins/badge/LauncherEntryBadge.h"

#include "base/CallbackGuard.h"
#include "base/Log.h"
#include "base/Owned.h"

#include <memory>

namespace tsr {

namespace {

constexpr const char* kNotificationSchema = "org.gnome.desktop.notifications.application";

using GSettingsSchemaPtr = std::unique_ptr<GSettingsSchema, CFree<g_settings_schema_unref>>;

// Holds all that the reply needs, so onNameHasOwner never touches the badge object, which may be
// destroyed by then.
struct PermissionQuery {
    std::string applicationId;
    std::function<void(bool)> done;
};

} // namespace

LauncherEntryBadge::LauncherEntryBadge(GDBusConnection* connection, std::string applicationId)
    : m_connection(GObjectPtr<GDBusConnection>::retain(connection))
    , m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new()))
    , m_applicationId(std::move(applicationId))
    , m_applicationURI("application://" + m_applicationId + ".desktop")
    // The path libunity and Granite use; listeners ignore it.
    , m_objectPath("/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(m_applicationURI.c_str())))
{
    if (m_connection) {
        // The watcher also reports a name that already has an owner. If that comes before the
        // first showCount, there is no count and nothing is sent.
        m_watch = g_bus_watch_name_on_connection(m_connection.get(), kListenerName, G_BUS_NAME_WATCHER_FLAGS_NONE,
            onListenerAppeared, nullptr, this, nullptr);
    }
}

LauncherEntryBadge::~LauncherEntryBadge()
{
    // A pending NameHasOwner call then ends with a cancelled error and its done is not called. The
    // watch holds a raw pointer to this object, so it must be removed here too.
    g_cancellable_cancel(m_cancellable.get());
    if (m_watch)
        g_bus_unwatch_name(m_watch);
}

void LauncherEntryBadge::showCount(long long count)
{
    m_count = count;
    emitCount();
}

void LauncherEntryBadge::emitCount()
{
    // An empty count means none was ever set, which differs from 0: a 0 is sent, to hide the
    // badge.
    if (!m_connection || !m_count)
        return;
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(*m_count));
    // Zero and negative counts are sent as not visible.
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(*m_count > 0));
    GErrorPtr error;
    if (!g_dbus_connection_emit_signal(m_connection.get(), nullptr, m_objectPath.c_str(),
            "com.canonical.Unity.LauncherEntry", "Update",
            g_variant_new("(sa{sv})", m_applicationURI.c_str(), &properties), outParam(error)))
        logf("ERROR: the launcher badge could not be sent: {}", error ? error->message : "unknown error");
}

void LauncherEntryBadge::onListenerAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data)
{
    // A dock that starts after the count was set has not seen it.
    guarded("launcher listener", [&] { static_cast<LauncherEntryBadge*>(data)->emitCount(); });
}

void LauncherEntryBadge::badgesPermitted(std::function<void(bool)> done)
{
    if (!m_connection) {
        done(false);
        return;
    }
    // Ownership passes through the C callback as a raw pointer; onNameHasOwner takes it back on
    // every outcome, cancellation included.
    auto* query = new PermissionQuery { m_applicationId, std::move(done) };
    g_dbus_connection_call(m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kListenerName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1,
        m_cancellable.get(), onNameHasOwner, query);
}

void LauncherEntryBadge::onNameHasOwner(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<PermissionQuery> query(static_cast<PermissionQuery*>(data));
    GErrorPtr error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, outParam(error)));
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return;
    guarded("NameHasOwner", [&] {
        gboolean listening = FALSE;
        // Any other failure leaves no reply, so listening stays false and the answer is no.
        if (reply)
            g_variant_get(reply.get(), "(b)", &listening);
        query->done(listening && notificationsEnabled(query->applicationId));
    });
}

std::string LauncherEntryBadge::notificationSettingsPath(const std::string& applicationId)
{
    // GNOME's rule for the key: lower case letters, digits and single dashes.
    std::string canonical;
    for (char c : applicationId) {
        const char lower = static_cast<char>(g_ascii_tolower(c));
        const bool kept = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '-';
        const char next = kept ? lower : '-';
        // Runs of replaced characters shrink to one dash: "org.Example_.App" becomes
        // "org-example-app".
        if (next == '-' && !canonical.empty() && canonical.back() == '-')
            continue;
        canonical.push_back(next);
    }
    return "/org/gnome/desktop/notifications/application/" + canonical + "/";
}

bool LauncherEntryBadge::notificationsEnabled(const std::string& applicationId)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return true;
    GSettingsSchemaPtr schema(g_settings_schema_source_lookup(source, kNotificationSchema, TRUE));
    // GLib aborts the program when settings are opened for a schema that is not installed or a
    // missing key is read, so both are looked up first. Where the desktop has no such setting,
    // notifications count as enabled.
    if (!schema || !g_settings_schema_has_key(schema.get(), "enable"))
        return true;
    const std::string path = notificationSettingsPath(applicationId);
    auto settings = GObjectPtr<GSettings>::adopt(g_settings_new_full(schema.get(), nullptr, path.c_str()));
    return g_settings_get_boolean(settings.get(), "enable");
}

} // namespace tsr
