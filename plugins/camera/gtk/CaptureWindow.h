#pragma once

#include "plugins/camera/CameraCapture.h"
#include "plugins/camera/gtk/CameraDevices.h"

#include <memory>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GstElement GstElement;

namespace tsr::gtk {

// The capture window: a live preview of one camera (GStreamer into a gtksink widget), a
// shutter ("Take Picture"), "Cancel", and "Switch Camera" when there are two or more. The
// shutter is enabled once the first frame is shown. It answers its completion once: the
// frame shown when the shutter was pressed, cancelled (also when the window is closed), or
// the camera's error. Widget names (tsr-camera-window, tsr-camera-shutter,
// tsr-camera-cancel, tsr-camera-switch) let automated tests find them. Main thread only.
class CaptureWindow {
public:
    CaptureWindow(GtkWindow* parent, std::vector<CameraDevice> cameras, std::size_t firstCamera,
        CompletionHandler<void(CaptureOutcome)> completion);
    ~CaptureWindow();
    CaptureWindow(const CaptureWindow&) = delete;
    CaptureWindow& operator=(const CaptureWindow&) = delete;

    // Answers as cancelled and closes the window.
    void cancel();
    bool finished() const { return !m_completion; }

private:
    void startCamera(std::size_t index);
    void stopCamera();
    void takePicture();
    void finish(CaptureOutcome outcome);
    bool pollFirstFrame();

    static void onShutter(GtkWidget*, void* data);
    static void onCancel(GtkWidget*, void* data);
    static void onSwitch(GtkWidget*, void* data);
    static int onDelete(GtkWidget*, void*, void* data);
    static int onBusMessage(void* bus, void* message, void* data);
    static int onPoll(void* data);

    std::vector<CameraDevice> m_cameras;
    std::size_t m_current = 0;
    CompletionHandler<void(CaptureOutcome)> m_completion;
    GtkWidget* m_window = nullptr;
    GtkWidget* m_previewBox = nullptr;
    GtkWidget* m_preview = nullptr;
    GtkWidget* m_shutter = nullptr;
    GtkWidget* m_status = nullptr;
    GstElement* m_pipeline = nullptr;
    GstElement* m_sink = nullptr;
    unsigned m_busWatch = 0;
    unsigned m_poll = 0;
};

} // namespace tsr::gtk
