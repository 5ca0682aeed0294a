/*
 * Follows NetworkManager through a D-Bus proxy and calls m_changed on changes of link type or
 * presence. The constructor starts creating the proxy; onProxyReady stores it, connects both
 * signals and reports the first state through presenceChanged. Later property signals are filtered
 * against m_lastType, while owner changes are reported without that comparison.
 */
#include "plugins/device/NetworkManagerLink.h"

#include "base/CallbackGuard.h"
#include "base/Log.h"

namespace tsr {

namespace {

constexpr const char* kAbsentLine
    = "NetworkManager is not on the system bus; the connection type comes from the network monitor alone";

} // namespace

NetworkManagerLink::NetworkManagerLink(GDBusConnection* connection, std::function<void()> changed)
    : m_changed(std::move(changed))
    , m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new()))
{
    if (!connection) {
        // This runs the callback before the constructor returns, so the callback cannot count on
        // its owner already holding this link.
        presenceChanged();
        return;
    }
    // The proxy keeps NetworkManager's properties up to date from its change signals, so
    // reading them never waits for the bus.
    g_dbus_proxy_new(connection, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr, "org.freedesktop.NetworkManager",
        "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager", m_cancellable.get(), onProxyReady, this);
}

NetworkManagerLink::~NetworkManagerLink()
{
    // Two stages need undoing: cancelling covers a proxy still being created, and disconnecting
    // covers one that exists, which could outlive this object if something else holds a reference.
    // Both kinds of callback carry a raw pointer to this.
    g_cancellable_cancel(m_cancellable.get());
    if (m_proxy)
        g_signal_handlers_disconnect_by_data(m_proxy.get(), this);
}

void NetworkManagerLink::onProxyReady(GObject*, GAsyncResult* result, gpointer data)
{
    GErrorPtr error;
    GDBusProxy* proxy = g_dbus_proxy_new_finish(result, outParam(error));
    // A cancelled creation means the link has gone; nothing else may be touched.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return;
    auto* self = static_cast<NetworkManagerLink*>(data);
    guarded("NetworkManager proxy", [&] {
        if (!proxy) {
            logf("NetworkManager cannot be watched: {}", error ? error->message : "no proxy");
            self->presenceChanged();
            return;
        }
        self->m_proxy = GObjectPtr<GDBusProxy>::adopt(proxy);
        // A proxy can be created while NetworkManager is not running; it then has no name owner,
        // and the second signal reports a later start.
        g_signal_connect(proxy, "g-properties-changed", G_CALLBACK(onPropertiesChanged), self);
        g_signal_connect(proxy, "notify::g-name-owner", G_CALLBACK(onNameOwnerChanged), self);
        self->presenceChanged();
    });
}

void NetworkManagerLink::onPropertiesChanged(GDBusProxy*, GVariant*, GStrv, gpointer data)
{
    auto* self = static_cast<NetworkManagerLink*>(data);
    guarded("NetworkManager properties", [&] {
        // The signal covers other properties of the interface too. If the type was "gsm" and still
        // is, nothing is reported; a move to "802-3-ethernet" is.
        const std::string type = self->primaryConnectionType();
        if (type == self->m_lastType)
            return;
        self->m_lastType = type;
        if (self->m_changed)
            self->m_changed();
    });
}

void NetworkManagerLink::onNameOwnerChanged(GObject*, GParamSpec*, gpointer data)
{
    auto* self = static_cast<NetworkManagerLink*>(data);
    guarded("NetworkManager owner", [&] { self->presenceChanged(); });
}

void NetworkManagerLink::presenceChanged()
{
    // Being present rearms the log line, so each later disappearance is logged once.
    if (isPresent()) {
        m_absenceLogged = false;
    } else if (!m_absenceLogged) {
        m_absenceLogged = true;
        logLine(kAbsentLine);
    }
    // Recorded before the callback, so that the next property signal is compared with the state
    // reported here.
    m_lastType = primaryConnectionType();
    if (m_changed)
        m_changed();
}

bool NetworkManagerLink::isPresent() const
{
    if (!m_proxy)
        return false;
    GCharPtr owner(g_dbus_proxy_get_name_owner(m_proxy.get()));
    return owner != nullptr;
}

std::string NetworkManagerLink::primaryConnectionType() const
{
    if (!isPresent())
        return {};
    GVariantPtr value(g_dbus_proxy_get_cached_property(m_proxy.get(), "PrimaryConnectionType"));
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING))
        return {};
    // The characters belong to value; they are copied into the returned string before value is
    // released.
    return g_variant_get_string(value.get(), nullptr);
}

bool NetworkManagerLink::isCellular() const
{
    const std::string type = primaryConnectionType();
    return type == "gsm" || type == "cdma";
}

} // namespace tsr
