/*
 * Turns the raw flags of a network source into a reachability status and posts a notification when
 * the source reports a change. Status queries read the flags afresh, whether or not the notifier
 * runs; m_notifying only keeps starts and stops of the watch paired.
 */
#include "plugins/device/TSRReachability.h"

#include "base/Log.h"
#include "base/NotificationCenter.h"

namespace tsr {

std::shared_ptr<TSRReachability> TSRReachability::reachabilityForInternetConnection(
    std::shared_ptr<NetworkInformationSource> source)
{
    // The constructor is private, so make_shared cannot call it. Ownership by a shared_ptr is
    // required because startNotifier uses weak_from_this.
    return std::shared_ptr<TSRReachability>(new TSRReachability(std::move(source)));
}

TSRReachability::TSRReachability(std::shared_ptr<NetworkInformationSource> source)
    : m_source(std::move(source))
{
}

TSRReachability::~TSRReachability() { stopNotifier(); }

bool TSRReachability::startNotifier()
{
    if (!m_source)
        return false;
    if (m_notifying)
        return true;
    // The source keeps this callback while the object keeps the source; a strong pointer here
    // would make a cycle and neither would be freed.
    std::weak_ptr<TSRReachability> weakSelf = weak_from_this();
    // If the source refuses, the flag stays false and a later call tries again.
    m_notifying = m_source->startWatching([weakSelf] {
        auto self = weakSelf.lock();
        if (!self) {
            logLine("info was NULL in ReachabilityCallback");
            return;
        }
        // The object must be posted as exactly this shared_ptr type, since TSRConnection casts it
        // back to that.
        NotificationCenter::defaultCenter().post(kNetworkReachabilityChangedNotification, self, self.get());
    });
    return m_notifying;
}

void TSRReachability::stopNotifier()
{
    if (m_notifying && m_source)
        m_source->stopWatching();
    m_notifying = false;
}

unsigned TSRReachability::currentFlags() const { return m_source ? m_source->reachabilityFlags() : 0; }

NetworkStatus TSRReachability::currentReachabilityStatus() const { return networkStatusForFlags(currentFlags()); }

bool TSRReachability::connectionRequired() const { return (currentFlags() & ReachabilityFlags::ConnectionRequired) != 0; }

std::optional<std::uint32_t> TSRReachability::radioAccessTechnologies() const
{
    return m_source ? m_source->radioAccessTechnologies() : std::nullopt;
}

NetworkStatus TSRReachability::networkStatusForFlags(unsigned flags)
{
    using namespace ReachabilityFlags;
    if (!(flags & Reachable))
        return NotReachable;
    // Reachable with ConnectionRequired alone gives NotReachable; adding ConnectionOnTraffic lifts
    // it to ReachableViaWiFi, unless InterventionRequired is set too.
    NetworkStatus status = (flags & ConnectionRequired) ? NotReachable : ReachableViaWiFi;
    if ((flags & (ConnectionOnDemand | ConnectionOnTraffic)) && !(flags & InterventionRequired))
        status = ReachableViaWiFi;
    // Comes last so that it overrides both results above, even when a connection is still
    // required.
    if (flags & IsWWAN)
        status = ReachableViaWWAN;
    return status;
}

} // namespace tsr
