#pragma once

namespace tsr {

// The scale factor of the display the program runs on (its primary monitor, or its first
// one), 1 without a display. Main thread only.
double gdkDisplayScale();

} // namespace tsr
