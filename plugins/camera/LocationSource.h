#pragma once

#include "base/CompletionHandler.h"
#include "plugins/camera/image/PictureMetadata.h"

#include <optional>

namespace tsr {

// Where the device is, for the GPS entries of a picture. Main thread only; the completion
// runs on the main thread exactly once, with nothing when no position could be had (no
// service, access refused, no fix in time).
class LocationSource {
public:
    virtual ~LocationSource() = default;
    virtual void requestLocation(CompletionHandler<void(std::optional<picture::GeoLocation>)> completion) = 0;
};

} // namespace tsr
