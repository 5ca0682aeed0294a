#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace tsr {

// Bits of a reachability state, with the values the connection plugin's rules are written
// for.
namespace ReachabilityFlags {
inline constexpr unsigned Reachable = 0x2;
inline constexpr unsigned ConnectionRequired = 0x4;
inline constexpr unsigned ConnectionOnTraffic = 0x8;
inline constexpr unsigned InterventionRequired = 0x10;
inline constexpr unsigned ConnectionOnDemand = 0x20;
// Reached through the cellular network.
inline constexpr unsigned IsWWAN = 0x40000;
} // namespace ReachabilityFlags

// Where the connection plugin learns about the network: whether the internet can be
// reached and over which kind of link, and the radio access technology of the modem in
// use. The program watches GIO's network monitor, NetworkManager and ModemManager
// (LinuxNetworkInformation); tests script a fake. Main thread only.
class NetworkInformationSource {
public:
    virtual ~NetworkInformationSource() = default;

    // ReachabilityFlags of the internet connection now.
    virtual unsigned reachabilityFlags() const = 0;
    // ModemManager's access-technology bits (MMModemAccessTechnology) of the modem that
    // carries data; nothing when there is no modem, 0 when its technology is unknown.
    virtual std::optional<std::uint32_t> radioAccessTechnologies() const = 0;
    // Calls the function (on the main thread) after each change of reachability or of the
    // kind of link, until stopWatching. A change of radio technology alone is not one.
    // False when changes cannot be watched.
    virtual bool startWatching(std::function<void()> changed) = 0;
    virtual void stopWatching() = 0;
};

} // namespace tsr
