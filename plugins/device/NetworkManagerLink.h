#pragma once

#include "base/GObjectPtr.h"
#include "base/Owned.h"

#include <functional>
#include <gio/gio.h>
#include <string>

namespace tsr {

// The kind of link that carries the default route, from NetworkManager's
// PrimaryConnectionType on the system bus. Follows NetworkManager starting, stopping and
// switching links; when it is not on the bus, says so once in the log. Main thread only.
class NetworkManagerLink {
public:
    // connection: the system bus (nullptr when there is none). changed runs after each
    // change of the link type or of NetworkManager's presence.
    NetworkManagerLink(GDBusConnection* connection, std::function<void()> changed);
    ~NetworkManagerLink();
    NetworkManagerLink(const NetworkManagerLink&) = delete;
    NetworkManagerLink& operator=(const NetworkManagerLink&) = delete;

    // True while NetworkManager answers on the bus.
    bool isPresent() const;
    // The primary connection's type ("802-11-wireless", "802-3-ethernet", "gsm", ...), or
    // empty without NetworkManager or without a primary connection.
    std::string primaryConnectionType() const;
    // A mobile broadband link (3GPP or CDMA modem).
    bool isCellular() const;

private:
    static void onProxyReady(GObject*, GAsyncResult*, gpointer);
    static void onPropertiesChanged(GDBusProxy*, GVariant* changed, GStrv invalidated, gpointer);
    static void onNameOwnerChanged(GObject*, GParamSpec*, gpointer);
    void presenceChanged();

    std::function<void()> m_changed;
    GObjectPtr<GCancellable> m_cancellable;
    GObjectPtr<GDBusProxy> m_proxy;
    std::string m_lastType;
    bool m_absenceLogged = false;
};

} // namespace tsr
