/*
 * Shows a live camera preview in a GTK window and reports one outcome: a picture, a cancellation
 * or a failure. startCamera builds a source, videoconvert and gtksink pipeline, a timer enables
 * the shutter once a frame exists, and takePicture converts the sink's latest frame. Shutter,
 * cancel, window close and pipeline errors all end in finish, which stops the camera and calls the
 * completion handler once. The signal, timer and bus callbacks hold a raw pointer to the window,
 * so they must be gone before it is.
 */
#include "plugins/camera/gtk/CaptureWindow.h"

#include "base/CallbackGuard.h"
#include "base/Log.h"

#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtk/gtk.h>

namespace tsr::gtk {

// Needs at least one camera, since the last step starts one at once; a firstCamera past the end
// becomes 0. The widgets come first because startCamera uses the shutter, the status label and the
// preview box.
CaptureWindow::CaptureWindow(GtkWindow* parent, std::vector<CameraDevice> cameras, std::size_t firstCamera,
    CompletionHandler<void(CaptureOutcome)> completion)
    : m_cameras(std::move(cameras))
    , m_completion(std::move(completion))
{
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(m_window, "tsr-camera-window");
    gtk_window_set_title(GTK_WINDOW(m_window), "Take Picture");
    gtk_window_set_default_size(GTK_WINDOW(m_window), 640, 540);
    if (parent) {
        gtk_window_set_transient_for(GTK_WINDOW(m_window), parent);
        gtk_window_set_modal(GTK_WINDOW(m_window), TRUE);
        gtk_window_set_destroy_with_parent(GTK_WINDOW(m_window), TRUE);
    }
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(column), 8);
    m_previewBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_vexpand(m_previewBox, TRUE);
    m_status = gtk_label_new("Starting the camera…");
    gtk_box_pack_start(GTK_BOX(m_previewBox), m_status, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(column), m_previewBox, TRUE, TRUE, 0);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    gtk_widget_set_name(cancel, "tsr-camera-cancel");
    g_signal_connect(cancel, "clicked", G_CALLBACK(onCancel), this);
    gtk_box_pack_start(GTK_BOX(buttons), cancel, FALSE, FALSE, 0);
    if (m_cameras.size() > 1) {
        GtkWidget* flip = gtk_button_new_with_label("Switch Camera");
        gtk_widget_set_name(flip, "tsr-camera-switch");
        g_signal_connect(flip, "clicked", G_CALLBACK(onSwitch), this);
        gtk_box_pack_start(GTK_BOX(buttons), flip, FALSE, FALSE, 0);
    }
    m_shutter = gtk_button_new_with_label("Take Picture");
    gtk_widget_set_name(m_shutter, "tsr-camera-shutter");
    gtk_style_context_add_class(gtk_widget_get_style_context(m_shutter), "suggested-action");
    // Stays insensitive until pollFirstFrame sees a frame, as there is nothing to capture before
    // that.
    gtk_widget_set_sensitive(m_shutter, FALSE);
    g_signal_connect(m_shutter, "clicked", G_CALLBACK(onShutter), this);
    gtk_box_pack_end(GTK_BOX(buttons), m_shutter, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), buttons, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(m_window), column);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(onDelete), this);
    gtk_widget_show_all(m_window);
    startCamera(firstCamera < m_cameras.size() ? firstCamera : 0);
}

CaptureWindow::~CaptureWindow()
{
    // Destroying an unanswered window counts as cancelling, so the handler still gets its answer.
    if (m_completion)
        finish(CaptureOutcome { CaptureOutcome::Kind::Cancelled, std::nullopt, {}, {} });
    stopCamera();
    if (m_window)
        gtk_widget_destroy(m_window);
}

void CaptureWindow::startCamera(std::size_t index)
{
    // The previous pipeline goes first, which makes this method usable both for the first start
    // and for switching.
    stopCamera();
    m_current = index;
    gtk_widget_set_sensitive(m_shutter, FALSE);
    GstElement* source = m_cameras[index].makeSource ? m_cameras[index].makeSource() : nullptr;
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    m_sink = gst_element_factory_make("gtksink", nullptr);
    if (!source || !convert || !m_sink) {
        // No bin has adopted these elements yet, so their references are still floating. Sinking
        // and then releasing each one frees it.
        for (GstElement* element : { source, convert, m_sink }) {
            if (element)
                gst_object_unref(gst_object_ref_sink(element));
        }
        // Cleared before finish, whose stopCamera would otherwise release the freed sink a second
        // time.
        m_sink = nullptr;
        finish(CaptureOutcome { CaptureOutcome::Kind::Failed, std::nullopt, {},
            "The camera cannot be shown: a GStreamer element is missing (videoconvert, gtksink or the camera's source)." });
        return;
    }
    // The bin takes over the floating reference, so this additional one is the window's own. It
    // keeps m_sink valid until stopCamera releases it.
    gst_object_ref(m_sink);
    m_pipeline = gst_pipeline_new("tsr-camera");
    gst_bin_add_many(GST_BIN(m_pipeline), source, convert, m_sink, nullptr);
    gst_element_link_many(source, convert, m_sink, nullptr);
    GtkWidget* widget = nullptr;
    g_object_get(m_sink, "widget", &widget, nullptr);
    // The old preview belonged to the sink of the camera just stopped, and each new gtksink brings
    // its own widget.
    if (m_preview)
        gtk_widget_destroy(m_preview);
    m_preview = widget;
    if (m_status)
        gtk_widget_hide(m_status);
    gtk_widget_set_size_request(m_preview, 320, 240);
    gtk_box_pack_start(GTK_BOX(m_previewBox), m_preview, TRUE, TRUE, 0);
    gtk_widget_show(m_preview);
    // Reading the property returned a reference. The box now holds its own, so this one can go.
    g_object_unref(widget);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    m_busWatch = gst_bus_add_watch(bus, reinterpret_cast<GstBusFunc>(onBusMessage), this);
    gst_object_unref(bus);
    gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    // Looks for the first frame every 50 ms.
    m_poll = g_timeout_add(50, reinterpret_cast<GSourceFunc>(onPoll), this);
}

void CaptureWindow::stopCamera()
{
    // The timer and the bus watch go first, so neither can call back into a pipeline being torn
    // down. Each field is reset after release, which makes repeated calls harmless: finish and the
    // destructor both come through here.
    if (m_poll)
        g_source_remove(m_poll);
    m_poll = 0;
    if (m_busWatch)
        g_source_remove(m_busWatch);
    m_busWatch = 0;
    if (m_pipeline) {
        // GStreamer requires an element to be in the NULL state before its last reference is
        // dropped.
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }
    m_pipeline = nullptr;
    if (m_sink)
        gst_object_unref(m_sink);
    m_sink = nullptr;
}

bool CaptureWindow::pollFirstFrame()
{
    if (!m_sink)
        return false;
    GstSample* sample = nullptr;
    g_object_get(m_sink, "last-sample", &sample, nullptr);
    // True means no frame has arrived and the timer should go on.
    if (!sample)
        return true;
    gst_sample_unref(sample);
    gtk_widget_set_sensitive(m_shutter, TRUE);
    // Returning false removes the timer, so its id is forgotten here; otherwise stopCamera would
    // try to remove a source that no longer exists.
    m_poll = 0;
    return false;
}

void CaptureWindow::takePicture()
{
    if (!m_sink || !m_completion)
        return;
    // Read before the conversion, so the time spent converting does not shift the picture's
    // timestamp.
    const auto taken = std::chrono::system_clock::now();
    GstSample* sample = nullptr;
    g_object_get(m_sink, "last-sample", &sample, nullptr);
    // Without a frame the window stays open and the user can press again.
    if (!sample)
        return;
    // The frame as the preview shows it, in Cairo's own pixel order.
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
    GError* error = nullptr;
    // Runs synchronously on the calling thread, for at most five seconds.
    GstSample* converted = gst_video_convert_sample(sample, caps, 5 * GST_SECOND, &error);
    gst_caps_unref(caps);
    gst_sample_unref(sample);
    if (!converted) {
        std::string message = std::string("The picture could not be taken: ") + (error ? error->message : "no frame");
        if (error)
            g_error_free(error);
        finish(CaptureOutcome { CaptureOutcome::Kind::Failed, std::nullopt, taken, message });
        return;
    }
    GstVideoInfo info;
    GstVideoFrame frame;
    std::optional<Result<picture::Picture>> picture;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(converted))
        && gst_video_frame_map(&frame, &info, gst_sample_get_buffer(converted), GST_MAP_READ)) {
        // The stride is passed along because rows in the buffer may be padded beyond the visible
        // width.
        picture = picture::Picture::fromOpaquePixels(static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
            GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
        gst_video_frame_unmap(&frame);
    }
    gst_sample_unref(converted);
    // An empty optional means the caps or the mapping failed; a result that is not ok means the
    // picture could not be built. Both are reported alike.
    if (!picture || !picture->ok()) {
        finish(CaptureOutcome { CaptureOutcome::Kind::Failed, std::nullopt, taken, "The picture could not be taken." });
        return;
    }
    finish(CaptureOutcome { CaptureOutcome::Kind::Captured, std::move(picture->value()), taken, {} });
}

void CaptureWindow::finish(CaptureOutcome outcome)
{
    // The first outcome wins. Later calls, such as closing a window that has already answered, do
    // nothing.
    if (!m_completion)
        return;
    stopCamera();
    if (m_window)
        gtk_widget_hide(m_window);
    // Moved to a local first, so m_completion is already empty if the handler leads back here. No
    // member is touched after the call, since the handler may lead to this window's destruction.
    auto completion = std::move(m_completion);
    completion(std::move(outcome));
}

void CaptureWindow::cancel() { finish(CaptureOutcome { CaptureOutcome::Kind::Cancelled, std::nullopt, {}, {} }); }

void CaptureWindow::onShutter(GtkWidget*, void* data)
{
    guarded("camera shutter", [&] { static_cast<CaptureWindow*>(data)->takePicture(); });
}

void CaptureWindow::onCancel(GtkWidget*, void* data)
{
    guarded("camera cancel", [&] { static_cast<CaptureWindow*>(data)->cancel(); });
}

void CaptureWindow::onSwitch(GtkWidget*, void* data)
{
    guarded("camera switch", [&] {
        auto* self = static_cast<CaptureWindow*>(data);
        // Steps through the cameras in a circle: with two, index 1 is followed by (1 + 1) % 2 = 0.
        self->startCamera((self->m_current + 1) % self->m_cameras.size());
    });
}

int CaptureWindow::onDelete(GtkWidget*, void*, void* data)
{
    guarded("camera window closed", [&] { static_cast<CaptureWindow*>(data)->cancel(); });
    // The window is hidden, not destroyed: its owner destroys it.
    return TRUE;
}

int CaptureWindow::onBusMessage(void*, void* message, void* data)
{
    return guarded("camera pipeline", TRUE, [&]() -> int {
        auto* self = static_cast<CaptureWindow*>(data);
        auto* gstMessage = static_cast<GstMessage*>(message);
        if (GST_MESSAGE_TYPE(gstMessage) != GST_MESSAGE_ERROR)
            return TRUE;
        GError* error = nullptr;
        gst_message_parse_error(gstMessage, &error, nullptr);
        const std::string text = error ? error->message : "unknown error";
        // Failing to open the device for reading, or not being authorised, is reported as lost
        // access. Other errors, such as a busy device, count as a plain failure.
        const bool refused = error && error->domain == GST_RESOURCE_ERROR
            && (error->code == GST_RESOURCE_ERROR_OPEN_READ || error->code == GST_RESOURCE_ERROR_OPEN_READ_WRITE
                || error->code == GST_RESOURCE_ERROR_NOT_AUTHORIZED);
        if (error)
            g_error_free(error);
        // The watch is removed by the FALSE returned below. Clearing the id keeps stopCamera,
        // called through finish, from removing it as well.
        self->m_busWatch = 0;
        self->finish(CaptureOutcome { refused ? CaptureOutcome::Kind::AccessLost : CaptureOutcome::Kind::Failed, std::nullopt, {},
            "The camera failed: " + text });
        return FALSE;
    });
}

int CaptureWindow::onPoll(void* data)
{
    return guarded("camera first frame", FALSE, [&]() -> int { return static_cast<CaptureWindow*>(data)->pollFirstFrame() ? TRUE : FALSE; });
}

} // namespace tsr::gtk
