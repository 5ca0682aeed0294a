#pragma once

#include "plugins/http/DisplayScaleSource.h"

namespace tsr {

// The scale factor of the display the program runs on (its primary monitor, or its first
// one), 1 without a display. Main thread only.
class GdkDisplayScale final : public DisplayScaleSource {
public:
    double displayScale() const override;
};

} // namespace tsr
