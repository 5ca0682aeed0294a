#include "plugins/device/LinuxNetworkInformation.h"

#include "base/CallbackGuard.h"
#include "base/Owned.h"

namespace tsr {

std::shared_ptr<LinuxNetworkInformation> LinuxNetworkInformation::createDefault()
{
    // Without a system bus NetworkManager counts as absent, which the link says in the log.
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
    return std::make_shared<LinuxNetworkInformation>(g_network_monitor_get_default(), bus.get());
}

LinuxNetworkInformation::LinuxNetworkInformation(GNetworkMonitor* monitor, GDBusConnection* systemBus)
    : m_monitor(GObjectPtr<GNetworkMonitor>::retain(monitor))
{
    m_link = std::make_unique<NetworkManagerLink>(systemBus, [this] { notify(); });
    m_radio = std::make_unique<ModemManagerRadio>(systemBus, [this] { notify(); });
}

LinuxNetworkInformation::~LinuxNetworkInformation() { stopWatching(); }

unsigned LinuxNetworkInformation::reachabilityFlags() const
{
    if (!m_monitor || !g_network_monitor_get_network_available(m_monitor.get()))
        return 0;
    unsigned flags = ReachabilityFlags::Reachable;
    if (m_link && m_link->isCellular())
        flags |= ReachabilityFlags::IsWWAN;
    return flags;
}

std::optional<std::uint32_t> LinuxNetworkInformation::radioAccessTechnologies() const
{
    return m_radio ? m_radio->accessTechnologies() : std::nullopt;
}

bool LinuxNetworkInformation::startWatching(std::function<void()> changed)
{
    if (!m_monitor)
        return false;
    stopWatching();
    m_changed = std::move(changed);
    // Some monitors (NetworkManager's) only notify the property when the state changes,
    // others (the routing table's) only send the signal; both lead to one comparison.
    g_signal_connect(m_monitor.get(), "network-changed", G_CALLBACK(onNetworkChanged), this);
    g_signal_connect(m_monitor.get(), "notify::network-available", G_CALLBACK(onAvailabilityNotified), this);
    return true;
}

void LinuxNetworkInformation::stopWatching()
{
    if (m_monitor)
        g_signal_handlers_disconnect_by_data(m_monitor.get(), this);
    m_changed = nullptr;
}

void LinuxNetworkInformation::onNetworkChanged(GNetworkMonitor*, gboolean, gpointer data)
{
    guarded("network-changed", [&] { static_cast<LinuxNetworkInformation*>(data)->notify(); });
}

void LinuxNetworkInformation::onAvailabilityNotified(GObject*, GParamSpec*, gpointer data)
{
    guarded("notify::network-available", [&] { static_cast<LinuxNetworkInformation*>(data)->notify(); });
}

void LinuxNetworkInformation::notify()
{
    // Copied: the function may stop the watch (and so drop itself) while it runs.
    if (auto changed = m_changed)
        changed();
}

} // namespace tsr
