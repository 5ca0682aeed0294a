/*
 * Lets a test page look at and drive the GTK window that holds its web view. Most commands first
 * climb from the engine's web view to its toplevel, then measure or capture that window and reply
 * at once with a plugin result. A click and a resize finish later, so they keep the callback id
 * and a weak delegate until a subprocess ends or a poll on the main dispatcher sees the new size.
 * Nothing is cached between commands: the window and its widgets are looked up again for the next
 * call.
 */
#include "TSRWindowProbe.h"

#include "base/Dispatcher.h"
#include "base/GObjectPtr.h"
#include "base/Log.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRPluginResult.h"
#include "core/TSRWebViewEngineProtocol.h"

#include <chrono>
#include <gtk/gtk.h>
#include <memory>
#include <string>

namespace tsr::e2e {

namespace {

constexpr std::chrono::milliseconds kPollInterval { 20 };
constexpr int kResizeAttempts = 250;

// Walks the tree depth first and lets later hits overwrite earlier ones, so a matching descendant
// replaces a matching ancestor and the last matching sibling wins. A hidden widget cannot match
// itself, but its children are still searched. Returns null when nothing matches; the pointer is
// borrowed from the tree.
GtkWidget* findNamed(GtkWidget* widget, const std::string& name)
{
    GtkWidget* found = nullptr;
    if (gtk_widget_get_visible(widget) && gtk_widget_get_name(widget) == name)
        found = widget;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child; child = child->next) {
            // The newest match wins: children come in the order they were added.
            if (GtkWidget* inner = findNamed(GTK_WIDGET(child->data), name))
                found = inner;
        }
        // The list belongs to the caller but the widgets in it do not, so just the list cells are
        // freed.
        g_list_free(children);
    }
    return found;
}

// A resize on its way: answers once the window has been laid out at the new size (or after
// a few seconds, with the size it has then).
struct ResizeWait {
    // Weak, so a pending resize does not keep the delegate alive. If it has gone by the time the
    // size settles, no answer is sent.
    std::weak_ptr<TSRCommandDelegate> delegate;
    std::optional<std::string> callbackId;
    // Holds a reference, so the widget can still be queried between polls even if the window is
    // closed meanwhile.
    GObjectPtr<GtkWidget> window;
    int width;
    int height;
    // Counts the checks that found a different size; it starts at 0.
    int attempt;
};

void waitForSize(const std::shared_ptr<ResizeWait>& wait)
{
    const int width = gtk_widget_get_allocated_width(wait->window.get());
    const int height = gtk_widget_get_allocated_height(wait->window.get());
    // The counter goes up only when the size differs. The 250th failed check answers anyway, after
    // 249 waits of 20 ms, about 5 seconds. That bounds the wait when the window never takes the
    // requested size, for example because its content needs more room.
    if ((width == wait->width && height == wait->height) || ++wait->attempt >= kResizeAttempts) {
        Value size = Value::object();
        size["width"] = width;
        size["height"] = height;
        if (auto delegate = wait->delegate.lock())
            delegate->sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(size)), wait->callbackId);
        return;
    }
    // The lambda copies the shared pointer, which keeps the wait alive until the next check; once
    // a check answers, the last copy goes and the state is freed.
    Dispatcher::shared().dispatchMainAfter(kPollInterval, [wait] { waitForSize(wait); });
}

} // namespace

const TSRPlugin::ActionTable& TSRWindowProbe::actions() const
{
    // Built on the first call and kept for the life of the program, because callers receive a
    // reference to it.
    static const ActionTable table {
        { "screenshot", action(&TSRWindowProbe::screenshot) },
        { "widgetFrame", action(&TSRWindowProbe::widgetFrame) },
        { "click", action(&TSRWindowProbe::click) },
        { "resize", action(&TSRWindowProbe::resize) },
        { "webViewFrame", action(&TSRWindowProbe::webViewFrame) },
    };
    return table;
}

// Returns a borrowed pointer, or null when there is no engine, no view or no real window. It is
// untyped, so callers cast it to GtkWidget themselves.
void* TSRWindowProbe::toplevel() const
{
    auto engine = webViewEngine();
    auto* view = engine ? static_cast<GtkWidget*>(engine->engineWebView()) : nullptr;
    GtkWidget* top = view ? gtk_widget_get_toplevel(view) : nullptr;
    // For a view not yet placed in a window, GTK returns the topmost ancestor or the view itself,
    // so the result must be checked before it is used as a window.
    return top && gtk_widget_is_toplevel(top) ? top : nullptr;
}

void TSRWindowProbe::screenshot(const TSRInvokedUrlCommand& command)
{
    auto* window = static_cast<GtkWidget*>(toplevel());
    const std::string path = command.stringArgument(0);
    bool ok = false;
    // A widget has no GdkWindow before it is realized, so there would be nothing to read pixels
    // from.
    if (window && gtk_widget_get_realized(window)) {
        GdkWindow* gdkWindow = gtk_widget_get_window(window);
        GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(
            gdkWindow, 0, 0, gdk_window_get_width(gdkWindow), gdk_window_get_height(gdkWindow));
        // The capture may return null. Otherwise the pixbuf is a new reference that has to be
        // released whether or not saving works.
        if (pixbuf) {
            ok = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
            g_object_unref(pixbuf);
        }
    }
    sendPluginResult(ok ? TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, path)
                        : TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "cannot take a screenshot"),
        command);
}

void TSRWindowProbe::widgetFrame(const TSRInvokedUrlCommand& command)
{
    auto* window = static_cast<GtkWidget*>(toplevel());
    const std::string name = command.stringArgument(0);
    // This name is answered from a stored rectangle rather than from the widget tree, so it must
    // be handled before the search by name.
    if (name == "tsr-toast") {
        toastFrame(command);
        return;
    }
    GtkWidget* widget = window ? findNamed(window, name) : nullptr;
    if (!widget || !gtk_widget_get_realized(widget)) {
        sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "no such widget shown"), command);
        return;
    }
    int windowX = 0;
    int windowY = 0;
    // Maps the widget's own corner (0, 0) into window coordinates. Adding the window's screen
    // origin then gives screen coordinates: a widget at (10, 46) in a window at (100, 50) is
    // reported at x 110, y 96. Those are the values that click expects.
    gtk_widget_translate_coordinates(widget, window, 0, 0, &windowX, &windowY);
    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &originX, &originY);
    Value frame = Value::object();
    frame["x"] = originX + windowX;
    frame["y"] = originY + windowY;
    frame["windowX"] = windowX;
    frame["windowY"] = windowY;
    frame["width"] = gtk_widget_get_allocated_width(widget);
    frame["height"] = gtk_widget_get_allocated_height(widget);
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(frame)), command);
}

void TSRWindowProbe::toastFrame(const TSRInvokedUrlCommand& command)
{
    // The toast presenter keeps the newest toast's box on the web view.
    auto engine = webViewEngine();
    auto* view = engine ? static_cast<GtkWidget*>(engine->engineWebView()) : nullptr;
    auto* window = static_cast<GtkWidget*>(toplevel());
    // The rectangle is borrowed from the view's object data and must not be freed here. Its x and
    // y are relative to the view, hence the translation from the view below.
    auto* box = view ? static_cast<GdkRectangle*>(g_object_get_data(G_OBJECT(view), "tsr-toast-frame")) : nullptr;
    if (!box || !window) {
        sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "no toast shown"), command);
        return;
    }
    int windowX = 0;
    int windowY = 0;
    gtk_widget_translate_coordinates(view, window, box->x, box->y, &windowX, &windowY);
    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &originX, &originY);
    Value frame = Value::object();
    frame["x"] = originX + windowX;
    frame["y"] = originY + windowY;
    frame["windowX"] = windowX;
    frame["windowY"] = windowY;
    frame["width"] = box->width;
    frame["height"] = box->height;
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(frame)), command);
}

void TSRWindowProbe::click(const TSRInvokedUrlCommand& command)
{
    // Fractions are cut off toward zero, so 120.7 becomes "120" and xdotool receives whole pixels.
    const std::string x = std::to_string(static_cast<long long>(command.numberArgument(0)));
    const std::string y = std::to_string(static_cast<long long>(command.numberArgument(1)));
    GError* error = nullptr;
    // The arguments go straight to the program without a shell, and the list must end with
    // nullptr. With --sync, xdotool waits for the pointer to arrive before it presses the button,
    // so the click does not land at the old position.
    GSubprocess* process = g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, &error, "xdotool", "mousemove", "--sync",
        x.c_str(), y.c_str(), "click", "1", nullptr);
    if (!process) {
        const std::string message = std::string("cannot run xdotool: ") + (error ? error->message : "unknown error");
        g_clear_error(&error);
        sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, message), command);
        return;
    }
    struct Pending {
        std::weak_ptr<TSRCommandDelegate> delegate;
        std::optional<std::string> callbackId;
    };
    // Owned by the callback from here on. The command itself is not kept; its callback id is
    // copied because the answer is sent after this method has returned.
    auto* pending = new Pending { commandDelegate(), command.callbackId() };
    // Waiting asynchronously leaves the main loop running, so the window can handle the click
    // while xdotool is still at work.
    g_subprocess_wait_check_async(process, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GError* error = nullptr;
            // False for a non-zero exit status as well as for a failed wait, and both set the
            // error whose text is copied before it is cleared.
            const bool ok = g_subprocess_wait_check_finish(G_SUBPROCESS(source), result, &error);
            const std::string message = ok ? "" : std::string("xdotool failed: ") + (error ? error->message : "");
            g_clear_error(&error);
            // Drops the reference that g_subprocess_new gave to click.
            g_object_unref(source);
            if (auto delegate = pending->delegate.lock())
                delegate->sendPluginResult(ok ? TSRPluginResult::resultWithStatus(TSRCommandStatus_OK)
                                              : TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, message),
                    pending->callbackId);
        },
        pending);
}

void TSRWindowProbe::resize(const TSRInvokedUrlCommand& command)
{
    auto* window = static_cast<GtkWidget*>(toplevel());
    const int width = static_cast<int>(command.numberArgument(0));
    const int height = static_cast<int>(command.numberArgument(1));
    if (!window) {
        sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "no window"), command);
        return;
    }
    // This is just a request: the new allocation arrives later through the main loop, so the size
    // cannot be read back right here.
    gtk_window_resize(GTK_WINDOW(window), width, height);
    auto wait = std::make_shared<ResizeWait>(ResizeWait { commandDelegate(), command.callbackId(),
        GObjectPtr<GtkWidget>::retain(window), width, height, 0 });
    // The first check runs immediately, so a window that already has the requested size is
    // answered without a delay.
    waitForSize(wait);
}

void TSRWindowProbe::webViewFrame(const TSRInvokedUrlCommand& command)
{
    auto engine = webViewEngine();
    auto* view = engine ? static_cast<GtkWidget*>(engine->engineWebView()) : nullptr;
    auto* window = static_cast<GtkWidget*>(toplevel());
    if (!view || !window) {
        sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "no web view"), command);
        return;
    }
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(view, window, 0, 0, &x, &y);
    Value frame = Value::object();
    // Together the three values show what surrounds the view vertically. With top 46, height 554
    // and windowHeight 600 it reaches the bottom edge; a smaller height would leave a gap there.
    frame["top"] = y;
    frame["height"] = gtk_widget_get_allocated_height(view);
    frame["windowHeight"] = gtk_widget_get_allocated_height(window);
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(frame)), command);
}

} // namespace tsr::e2e
