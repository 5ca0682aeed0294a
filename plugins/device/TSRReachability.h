#pragma once

#include "plugins/device/NetworkInformationSource.h"

#include <memory>

namespace tsr {

inline constexpr const char* kNetworkReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

enum NetworkStatus {
    NotReachable = 0,
    ReachableViaWWAN = 1,
    ReachableViaWiFi = 2,
};

// The reachability of the internet, over a NetworkInformationSource. While its notifier
// runs, every change is posted on the default notification centre as
// kNetworkReachabilityChangedNotification with the reachability (a
// std::shared_ptr<TSRReachability>) as the object and as the sender. Main thread only.
class TSRReachability : public std::enable_shared_from_this<TSRReachability> {
public:
    // The reachability of the internet as a whole; a null source never reaches anything.
    static std::shared_ptr<TSRReachability> reachabilityForInternetConnection(std::shared_ptr<NetworkInformationSource> source);
    ~TSRReachability();
    TSRReachability(const TSRReachability&) = delete;
    TSRReachability& operator=(const TSRReachability&) = delete;

    // True when changes are now being posted.
    bool startNotifier();
    void stopNotifier();
    bool isNotifying() const { return m_notifying; }

    NetworkStatus currentReachabilityStatus() const;
    bool connectionRequired() const;
    // The source's radio access technologies (see NetworkInformationSource).
    std::optional<std::uint32_t> radioAccessTechnologies() const;

    static NetworkStatus networkStatusForFlags(unsigned flags);

private:
    explicit TSRReachability(std::shared_ptr<NetworkInformationSource> source);
    unsigned currentFlags() const;

    std::shared_ptr<NetworkInformationSource> m_source;
    bool m_notifying = false;
};

} // namespace tsr
