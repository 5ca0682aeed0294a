/*
 * Finds the usable cameras and runs a capture window over them. requestAccess fills m_cameras from
 * test sources, from the camera portal, or from the video devices when the portal cannot be used,
 * and then answers the caller. capture opens its window on the list it finds, so access has to be
 * answered first; with an empty list it reports a failure. The PipeWire descriptor from the portal
 * stays open in m_portalFd until another grant replaces it or the object is destroyed.
 */
#include "plugins/camera/gtk/GstCameraCapture.h"

#include "base/CallbackGuard.h"
#include "base/Dispatcher.h"
#include "base/Log.h"
#include "base/Owned.h"
#include "core/TSRWebViewEngineProtocol.h"
#include "plugins/camera/gtk/CaptureWindow.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gst/gst.h>
#include <gtk/gtk.h>
#include <unistd.h>

namespace tsr::gtk {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kCameraInterface = "org.freedesktop.portal.Camera";

} // namespace

// Access through the camera portal: IsCameraPresent, then AccessCamera and its Response on
// the request object, then OpenPipeWireRemote. Any failure of the portal itself falls back
// to the video devices.
struct GstCameraCapture::PortalRequest {
    // Weak, so that a portal dialog left open does not keep the capture object alive; each step
    // that needs the object locks this first.
    std::weak_ptr<GstCameraCapture> owner;
    CompletionHandler<void(CameraAccess)> completion;
    GObjectPtr<GDBusConnection> bus;
    // 0 means that nothing is subscribed yet.
    guint responseSignal = 0;

    ~PortalRequest()
    {
        if (bus && responseSignal)
            g_dbus_connection_signal_unsubscribe(bus.get(), responseSignal);
    }

    void answer(CameraAccess access)
    {
        if (completion)
            completion(access);
    }
    // Hands the completion on to accessWithoutPortal, which then owes the answer. If the capture
    // object is gone there is no list to fill, and the caller hears NoCamera.
    void fallBack(const std::string& why)
    {
        auto capture = owner.lock();
        if (!completion)
            return;
        logf("Camera: the camera portal cannot be used ({}); using the video devices", why);
        if (capture)
            capture->accessWithoutPortal(std::move(completion));
        else
            answer(CameraAccess::NoCamera);
    }
};

GstCameraCapture::GstCameraCapture(const TSRPresenterContext& context)
    : m_context(context)
    , m_test(CameraTestSetting::fromEnvironment())
{
    // GStreamer is set up once per process, so this leaves it alone if other code has already
    // initialized it.
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
}

GstCameraCapture::~GstCameraCapture()
{
    // The window goes before the descriptor is closed, because its camera may have been made from
    // that descriptor.
    m_window.reset();
    if (m_portalFd >= 0)
        ::close(m_portalFd);
}

void* GstCameraCapture::parentWindow() const
{
    auto engine = m_context.engine.lock();
    auto* view = engine ? static_cast<GtkWidget*>(engine->engineWebView()) : nullptr;
    GtkWidget* top = view ? gtk_widget_get_toplevel(view) : nullptr;
    // gtk_widget_get_toplevel returns the topmost widget even when that is not a window, as for a
    // view not yet placed in one, hence the type check. The result is null if there is no engine,
    // view or window.
    return top && GTK_IS_WINDOW(top) ? top : nullptr;
}

void GstCameraCapture::requestAccess(CompletionHandler<void(CameraAccess)> completion)
{
    if (m_test.active) {
        m_cameras = testCameras(m_test);
        // A refusal wins over an empty list, so a test that sets both sees Denied.
        const CameraAccess access = m_test.refused ? CameraAccess::Denied : m_cameras.empty() ? CameraAccess::NoCamera : CameraAccess::Granted;
        // The completion sits in a shared_ptr because this makes the lambda copyable even though
        // the handler is moved in.
        Dispatcher::shared().dispatchMain([completion = std::make_shared<CompletionHandler<void(CameraAccess)>>(std::move(completion)), access] {
            (*completion)(access);
        });
        return;
    }
    // Each pending call and the signal subscription hold their own shared pointer to this request,
    // so it outlives this method. weak_from_this needs the capture object to be owned by a
    // shared_ptr; otherwise the fallback finds no owner and answers NoCamera.
    auto request = std::make_shared<PortalRequest>();
    request->owner = weak_from_this();
    request->completion = std::move(completion);
    GErrorPtr error;
    request->bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, outParam(error)));
    if (!request->bus) {
        // This path runs synchronously, so the completion can be called before requestAccess
        // returns.
        request->fallBack("no session bus");
        return;
    }
    // Step 1: is there a portal with a camera?
    auto* held = new std::shared_ptr<PortalRequest>(request);
    // NO_AUTO_START keeps the bus from launching a portal that is not running. That case ends as
    // an error in the callback, as does a portal that gives no answer within 5000 ms.
    g_dbus_connection_call(request->bus.get(), kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kCameraInterface, "IsCameraPresent"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes back the heap pointer passed as user data, so it is freed on every way out of
            // the callback.
            std::unique_ptr<std::shared_ptr<PortalRequest>> held(static_cast<std::shared_ptr<PortalRequest>*>(data));
            auto request = *held;
            guarded("camera portal", [&] {
                GErrorPtr error;
                GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, outParam(error)));
                if (!reply) {
                    request->fallBack(error ? error->message : "no answer");
                    return;
                }
                // The reply has the form (v): child 0 is the variant box, and the property value
                // has to be unwrapped from it. The type is checked before the boolean is read, and
                // a value of another type counts as no camera.
                GVariantPtr boxed(g_variant_get_child_value(reply.get(), 0));
                GVariantPtr present(g_variant_get_variant(boxed.get()));
                if (!g_variant_is_of_type(present.get(), G_VARIANT_TYPE_BOOLEAN) || !g_variant_get_boolean(present.get())) {
                    request->fallBack("it reports no camera");
                    return;
                }
                // Step 2: ask for access; the answer comes as Response on the request object.
                const std::string token = "tsr_camera_" + std::to_string(g_random_int());
                // The request path is worked out in advance from the connection's unique name,
                // without its colon and with dots as underscores. The name :1.42 with token
                // tsr_camera_7 gives /org/freedesktop/portal/desktop/request/1_42/tsr_camera_7.
                std::string sender = g_dbus_connection_get_unique_name(request->bus.get()) + 1;
                for (auto& c : sender)
                    c = c == '.' ? '_' : c;
                const std::string handle = std::string(kPortalPath) + "/request/" + sender + "/" + token;
                // Subscribing comes before the AccessCamera call, since a Response sent before the
                // subscription exists would be lost and the caller would never be answered.
                request->responseSignal = g_dbus_connection_signal_subscribe(request->bus.get(), kPortal,
                    "org.freedesktop.portal.Request", "Response", handle.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE,
                    [](GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data) {
                        // A copy, because the subscription still owns the pointer in data and
                        // deletes it through its own free function.
                        auto request = *static_cast<std::shared_ptr<PortalRequest>*>(data);
                        guarded("camera portal response", [&] {
                            // Only 0 grants access. Any other value, a dialog the user closed
                            // included, is answered as Denied and does not fall back to the video
                            // devices.
                            guint32 response = 2;
                            g_variant_get(parameters, "(u@a{sv})", &response, nullptr);
                            if (response != 0) {
                                request->answer(CameraAccess::Denied);
                                return;
                            }
                            // Step 3: the PipeWire connection that shows the cameras.
                            GErrorPtr error;
                            GUnixFDList* fds = nullptr;
                            // This call blocks the thread for up to 5000 ms. The descriptor itself
                            // travels in the list beside the reply; the (h) value is merely its
                            // index there.
                            GVariantPtr reply(g_dbus_connection_call_with_unix_fd_list_sync(bus, kPortal, kPortalPath, kCameraInterface,
                                "OpenPipeWireRemote", g_variant_new("(a{sv})", nullptr), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE,
                                5000, nullptr, &fds, nullptr, outParam(error)));
                            int fd = -1;
                            if (reply && fds) {
                                gint32 index = 0;
                                g_variant_get(reply.get(), "(h)", &index);
                                // g_unix_fd_list_get returns a duplicate, or -1 on failure. The
                                // duplicate belongs to this code and stays open after the list is
                                // released.
                                fd = g_unix_fd_list_get(fds, index, nullptr);
                            }
                            if (fds)
                                g_object_unref(fds);
                            auto capture = request->owner.lock();
                            // With the capture object gone nobody would own the descriptor, so it
                            // is closed here.
                            if (fd < 0 || !capture) {
                                if (fd >= 0)
                                    ::close(fd);
                                request->fallBack(error ? error->message : "no PipeWire connection");
                                return;
                            }
                            if (capture->m_portalFd >= 0)
                                ::close(capture->m_portalFd);
                            capture->m_portalFd = fd;
                            // The portal's connection becomes a single entry that replaces any
                            // earlier list.
                            capture->m_cameras = { portalCamera(fd) };
                            request->answer(CameraAccess::Granted);
                        });
                    },
                    new std::shared_ptr<PortalRequest>(request), [](gpointer data) { delete static_cast<std::shared_ptr<PortalRequest>*>(data); });
                // The handle_token must be the token used in the path above, or the Response would
                // arrive on a path nobody listens to. g_variant_new consumes the builder, so it
                // needs no clearing.
                GVariantBuilder options;
                g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
                g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
                // G_MAXINT means no timeout, which leaves the user as long as they like to decide.
                g_dbus_connection_call(request->bus.get(), kPortal, kPortalPath, kCameraInterface, "AccessCamera",
                    g_variant_new("(a{sv})", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr,
                    [](GObject* source, GAsyncResult* result, gpointer data) {
                        // A successful reply needs no action, as the decision comes with the
                        // Response signal; only a failed call falls back from here.
                        std::unique_ptr<std::shared_ptr<PortalRequest>> held(static_cast<std::shared_ptr<PortalRequest>*>(data));
                        guarded("camera portal access", [&] {
                            GErrorPtr error;
                            GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, outParam(error)));
                            if (!reply)
                                (*held)->fallBack(error ? error->message : "no answer");
                        });
                    },
                    new std::shared_ptr<PortalRequest>(request));
            });
        },
        held);
}

void GstCameraCapture::accessWithoutPortal(CompletionHandler<void(CameraAccess)> completion)
{
    m_cameras = monitoredCameras();
    // Refused device nodes matter only when no camera was found: one usable camera is enough for
    // Granted.
    if (!m_cameras.empty())
        completion(CameraAccess::Granted);
    else
        completion(videoDeviceRefused() ? CameraAccess::Denied : CameraAccess::NoCamera);
}

void GstCameraCapture::capture(long long cameraDirection, CompletionHandler<void(CaptureOutcome)> completion)
{
    // At most one capture window exists, so an earlier one is destroyed before anything else
    // happens.
    m_window.reset();
    if (m_cameras.empty()) {
        completion(CaptureOutcome { CaptureOutcome::Kind::Failed, std::nullopt, {}, "No camera available" });
        return;
    }
    const std::size_t first = cameraIndexForDirection(m_cameras, cameraDirection);
    // The window gets the list as it stands, and m_cameras remains filled for the next capture.
    m_window = std::make_unique<CaptureWindow>(static_cast<GtkWindow*>(parentWindow()), m_cameras, first, std::move(completion));
}

void GstCameraCapture::dismiss()
{
    // Cancelling first gives the waiting caller its cancelled answer before the window is
    // destroyed.
    if (m_window)
        m_window->cancel();
    m_window.reset();
}

} // namespace tsr::gtk
