#pragma once

#include <functional>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;

namespace tsr::gtk {

// A camera the capture window can show: its name, which way it faces when the device
// says so, and how to make its GStreamer source.
struct CameraDevice {
    enum class Facing { Unknown, Front, Back };
    std::string name;
    Facing facing = Facing::Unknown;
    std::function<GstElement*()> makeSource;
};

// The test setting TESSARA_CAMERA_TEST_SOURCE. Never set in normal use. When set:
//   "none"            there is no camera;
//   "refused"         there is a camera but access to it is refused;
//   "<rear>[,<front>]" GStreamer's test source stands in for one camera (rear) or two (rear
//                     and front), each showing the named videotestsrc pattern ("smpte",
//                     "ball", "red"...).
struct CameraTestSetting {
    bool active = false;
    bool none = false;
    bool refused = false;
    std::vector<std::string> patterns;

    static CameraTestSetting fromEnvironment();
};

// The test cameras of the setting.
std::vector<CameraDevice> testCameras(const CameraTestSetting& setting);
// The video devices GStreamer's device monitor finds (V4L2, or PipeWire's cameras where
// its provider is installed), in the order it lists them.
std::vector<CameraDevice> monitoredCameras();
// A camera reached through the desktop's camera portal: a PipeWire source on the fd the
// portal opened (the element duplicates it).
CameraDevice portalCamera(int pipeWireFd);
// True when a video device node exists that this user may not open (access refused rather
// than no camera at all).
bool videoDeviceRefused();

// The camera for a direction (0 rear, 1 front) among several: the one facing that way when
// devices say where they face; else the first is taken as the front camera (a laptop's
// built-in one is listed first) and the second as the rear one.
std::size_t cameraIndexForDirection(const std::vector<CameraDevice>& cameras, long long direction);

} // namespace tsr::gtk
