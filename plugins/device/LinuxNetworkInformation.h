#pragma once

#include "base/GObjectPtr.h"
#include "plugins/device/ModemManagerRadio.h"
#include "plugins/device/NetworkInformationSource.h"
#include "plugins/device/NetworkManagerLink.h"

#include <gio/gio.h>
#include <memory>

namespace tsr {

// The network as the desktop sees it: GIO's network monitor says whether the internet can
// be reached, NetworkManager which kind of link carries it (a mobile broadband modem is
// the cellular network, anything else the local network) and ModemManager the modem's
// radio access technology. Without NetworkManager every reachable link counts as the local
// network. Main thread only.
class LinuxNetworkInformation final : public NetworkInformationSource {
public:
    // The default network monitor and the system bus.
    static std::shared_ptr<LinuxNetworkInformation> createDefault();
    // systemBus may be nullptr (no system bus: no link kind, no modem).
    LinuxNetworkInformation(GNetworkMonitor* monitor, GDBusConnection* systemBus);
    ~LinuxNetworkInformation() override;

    unsigned reachabilityFlags() const override;
    std::optional<std::uint32_t> radioAccessTechnologies() const override;
    bool startWatching(std::function<void()> changed) override;
    void stopWatching() override;

private:
    static void onNetworkChanged(GNetworkMonitor*, gboolean available, gpointer);
    static void onAvailabilityNotified(GObject*, GParamSpec*, gpointer);
    void notify();

    GObjectPtr<GNetworkMonitor> m_monitor;
    std::function<void()> m_changed;
    std::unique_ptr<NetworkManagerLink> m_link;
    std::unique_ptr<ModemManagerRadio> m_radio;
};

} // namespace tsr
