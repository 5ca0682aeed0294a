#pragma once

#include "plugins/camera/LocationSource.h"

#include <chrono>
#include <memory>
#include <string>

namespace tsr {

// One position from GeoClue2 on the system bus (GDBus): a client of the manager, told the
// application's desktop id and the street-level accuracy a photo's GPS entries want,
// started, read at its first LocationUpdated signal and stopped. No service, a refusal or
// no fix within the time limit answer nothing (with a log line); the picture is then
// written without GPS entries.
class GeoClueLocationSource final : public LocationSource, public std::enable_shared_from_this<GeoClueLocationSource> {
public:
    GeoClueLocationSource(std::string desktopId, std::chrono::milliseconds timeLimit = std::chrono::seconds(15));
    ~GeoClueLocationSource() override;

    void requestLocation(CompletionHandler<void(std::optional<picture::GeoLocation>)> completion) override;

private:
    struct Request;
    std::string m_desktopId;
    std::chrono::milliseconds m_timeLimit;
};

} // namespace tsr
