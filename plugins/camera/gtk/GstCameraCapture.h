#pragma once

#include "core/TSRPresenters.h"
#include "plugins/camera/CameraCapture.h"
#include "plugins/camera/gtk/CameraDevices.h"

#include <memory>

namespace tsr::gtk {

class CaptureWindow;

// The desktop's camera. Where the desktop's camera portal runs and says a camera is
// present, access is asked of it (AccessCamera) and the picture comes from the PipeWire
// connection it opens; otherwise the video devices are used directly, and a device node
// this user may not open counts as refused access. The test setting
// TESSARA_CAMERA_TEST_SOURCE (CameraDevices.h) replaces all of this with test sources.
class GstCameraCapture final : public CameraCapture, public std::enable_shared_from_this<GstCameraCapture> {
public:
    explicit GstCameraCapture(const TSRPresenterContext& context);
    ~GstCameraCapture() override;

    void requestAccess(CompletionHandler<void(CameraAccess)> completion) override;
    void capture(long long cameraDirection, CompletionHandler<void(CaptureOutcome)> completion) override;
    void dismiss() override;

private:
    void accessWithoutPortal(CompletionHandler<void(CameraAccess)> completion);
    void* parentWindow() const;

    struct PortalRequest;
    TSRPresenterContext m_context;
    CameraTestSetting m_test;
    std::vector<CameraDevice> m_cameras;
    int m_portalFd = -1;
    std::unique_ptr<CaptureWindow> m_window;
};

} // namespace tsr::gtk
