#pragma once

#include "base/CompletionHandler.h"
#include "plugins/camera/image/Picture.h"

#include <chrono>
#include <optional>
#include <string>

namespace tsr {

enum class CameraAccess { Granted, Denied, NoCamera };

struct CaptureOutcome {
    enum class Kind {
        Captured,
        // The user closed the window without a picture.
        Cancelled,
        // The camera was taken away while the window was open (access withdrawn, device gone).
        AccessLost,
        // The camera failed; message says why.
        Failed,
    };
    Kind kind = Kind::Cancelled;
    std::optional<picture::Picture> picture;
    std::chrono::system_clock::time_point taken;
    std::string message;
};

// The camera of this desktop and the window that takes a picture with it: a live preview,
// a shutter, cancel, and the choice between front and rear where there are two cameras.
// Main thread only; every completion runs on the main thread, exactly once.
class CameraCapture {
public:
    virtual ~CameraCapture() = default;
    // Whether there is a camera and the application may use it; may ask the user (the
    // desktop's camera portal).
    virtual void requestAccess(CompletionHandler<void(CameraAccess)> completion) = 0;
    // Shows the capture window with the camera facing the direction (0 rear, 1 front) when
    // there is one facing it.
    virtual void capture(long long cameraDirection, CompletionHandler<void(CaptureOutcome)> completion) = 0;
    // Closes the window, if open, answering its completion as cancelled.
    virtual void dismiss() = 0;
};

} // namespace tsr
