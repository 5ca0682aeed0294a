#pragma once

#include "base/NotificationCenter.h"
#include "core/TSRPlugin.h"
#include "core/TSRPluginFactory.h"
#include "plugins/device/TSRReachability.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tsr {

// The network information plugin (service "NetworkStatus"): "getConnectionInfo" answers
// the connection type ("none", "wifi", "2g", "3g", "4g", "cellular", "unknown") and keeps
// the callback, which then receives every change of type while the application is in the
// foreground. In the background the notifier is stopped; on return the current type is
// compared again, so a change made meanwhile is reported then. Main thread only.
class TSRConnection final : public TSRPlugin {
public:
    // Watches the network through the platform's NetworkInformationSource; without one
    // the type is "unknown".
    explicit TSRConnection(const TSRPluginCreation& creation);
    ~TSRConnection() override;

    std::string className() const override { return "TSRConnection"; }
    const ActionTable& actions() const override;
    void pluginInitialize() override;
    void dispose() override;

    void getConnectionInfo(const TSRInvokedUrlCommand& command);

    std::string w3cConnectionTypeFor(const TSRReachability* reachability) const;
    static bool isCellularConnection(const std::string& type);
    // Radio access technology bits (ModemManager's) to the page's cellular types.
    static std::string cellularTypeForRadioAccessTechnologies(std::optional<std::uint32_t> technologies);

    void updateReachability(const std::shared_ptr<TSRReachability>& reachability);
    void updateConnectionType(const Notification& notification);
    void onPause();
    void onResume();

    const std::string& connectionType() const { return m_connectionType; }
    const std::shared_ptr<TSRReachability>& internetReach() const { return m_internetReach; }

private:
    void sendPluginResult();

    std::shared_ptr<NetworkInformationSource> m_source;
    std::string m_connectionType = "none";
    std::shared_ptr<TSRReachability> m_internetReach;
    std::optional<std::string> m_callbackId;
    std::vector<NotificationCenter::Token> m_observers;
};

} // namespace tsr
