/*
 * Plays the user inside a running GTK program and reads GPS entries back from a picture. The three
 * window-driving actions share one shape: a step finds a visible top-level window by name or type,
 * acts on it and says whether it has acted. The retry function repeats that step through the main
 * dispatcher until it succeeds or a deadline passes, and only then is the command answered.
 * Whatever must survive from one attempt to the next sits behind shared pointers that the step
 * captures.
 */
#include "TSRCameraProbe.h"

#include "base/Dispatcher.h"
#include "base/Log.h"
#include "core/TSRPluginResult.h"
#include "plugins/camera/image/PictureMetadata.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <gtk/gtk.h>

namespace tsr::e2e {

namespace {

// Searches depth first, testing the widget before its children, so the first match in that order
// wins. The result is null when nothing below the widget has the name, and it is borrowed from the
// widget tree.
GtkWidget* findNamed(GtkWidget* widget, const char* name)
{
    if (g_strcmp0(gtk_widget_get_name(widget), name) == 0)
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* item = children; item && !found; item = item->next)
        found = findNamed(GTK_WIDGET(item->data), name);
    // The caller owns the list but not the widgets in it, so only the list is freed.
    g_list_free(children);
    return found;
}

// Hidden windows are passed over even if they match, so a dialog that exists but is not shown yet
// counts as absent and the step tries again.
GtkWidget* visibleToplevel(const std::function<bool(GtkWidget*)>& matches)
{
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = windows; item && !found; item = item->next) {
        auto* window = GTK_WIDGET(item->data);
        if (gtk_widget_get_visible(window) && matches(window))
            found = window;
    }
    g_list_free(windows);
    return found;
}

void saveShot(GtkWidget* window, const std::string& name)
{
    const char* folder = std::getenv("TSR_CAMERA_SHOTS");
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    // Pictures are optional: without a folder, a name or a realised window the function returns
    // quietly and the caller goes on to its click.
    if (!folder || !*folder || name.empty() || !gdkWindow)
        return;
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdkWindow, 0, 0, gdk_window_get_width(gdkWindow), gdk_window_get_height(gdkWindow));
    if (shot) {
        gdk_pixbuf_save(shot, (std::string(folder) + "/" + name + ".png").c_str(), "png", nullptr, nullptr);
        g_object_unref(shot);
    }
}

// Tries the step every 50 ms for up to 15 s; the step answers true once it has acted.
void retry(std::function<bool()> step, std::function<void(bool)> done, std::chrono::steady_clock::time_point until)
{
    // The step runs before the clock is checked, so the first attempt happens inside the action
    // call itself and a late one still gets its chance.
    if (step()) {
        done(true);
        return;
    }
    if (std::chrono::steady_clock::now() > until) {
        done(false);
        return;
    }
    // A timer rather than a loop leaves the main thread free to draw and handle events between
    // attempts. The step is copied each time, so a plain counter captured by value would not carry
    // over reliably.
    Dispatcher::shared().dispatchMainAfter(std::chrono::milliseconds(50), [step, done, until] { retry(step, done, until); });
}

} // namespace

const TSRPlugin::ActionTable& TSRCameraProbe::actions() const
{
    static const ActionTable table {
        { "press", action(&TSRCameraProbe::press) },
        { "choose", action(&TSRCameraProbe::choose) },
        { "alert", action(&TSRCameraProbe::alert) },
        { "gps", action(&TSRCameraProbe::gps) },
    };
    return table;
}

void TSRCameraProbe::press(const TSRInvokedUrlCommand& command)
{
    // Argument 0 is the end of the widget name: "cancel" looks for "tsr-camera-cancel".
    const std::string button = "tsr-camera-" + command.stringArgument(0);
    const std::string shot = command.stringArgument(1);
    auto self = shared_from_this();
    // A moment after the shutter is enabled, so that the preview shows a few frames.
    auto settled = std::make_shared<int>(0);
    retry(
        [button, shot, settled] {
            GtkWidget* window = visibleToplevel([](GtkWidget* w) { return g_strcmp0(gtk_widget_get_name(w), "tsr-camera-window") == 0; });
            GtkWidget* shutter = window ? findNamed(window, "tsr-camera-shutter") : nullptr;
            // The count rises only on attempts that find the shutter enabled, because the earlier
            // conditions cut the expression short. Five such attempts are refused and the sixth
            // acts, at least 250 ms after the first.
            if (!shutter || !gtk_widget_is_sensitive(shutter) || ++*settled < 6)
                return false;
            GtkWidget* target = findNamed(window, button.c_str());
            if (!target)
                return false;
            // The picture comes before the click, which may close the window.
            saveShot(window, shot);
            gtk_button_clicked(GTK_BUTTON(target));
            return true;
        },
        [self, command](bool ok) {
            self->sendPluginResult(ok ? TSRPluginResult::resultWithStatus(TSRCommandStatus_OK)
                                      : TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "no capture window"),
                command);
        },
        std::chrono::steady_clock::now() + std::chrono::seconds(15));
}

void TSRCameraProbe::choose(const TSRInvokedUrlCommand& command)
{
    const std::string path = command.stringArgument(0);
    const std::string shot = command.stringArgument(1);
    auto self = shared_from_this();
    auto asked = std::make_shared<bool>(false);
    retry(
        [path, shot, asked] {
            GtkWidget* dialog = visibleToplevel([](GtkWidget* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
            if (!dialog)
                return false;
            // The file is set once and checked on later attempts, because the chooser loads
            // folders asynchronously and does not report the selection at once.
            if (!*asked) {
                gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), path.c_str());
                *asked = true;
                return false;
            }
            gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
            // The comparison is textual, so the path has to be spelled just as the chooser returns
            // it.
            const bool selected = chosen && path == chosen;
            g_free(chosen);
            if (!selected)
                return false;
            saveShot(dialog, shot);
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
            return true;
        },
        [self, command](bool ok) {
            self->sendPluginResult(ok ? TSRPluginResult::resultWithStatus(TSRCommandStatus_OK)
                                      : TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "no file chooser"),
                command);
        },
        std::chrono::steady_clock::now() + std::chrono::seconds(15));
}

void TSRCameraProbe::alert(const TSRInvokedUrlCommand& command)
{
    // Any argument other than "Settings" gives response 1.
    const int response = command.stringArgument(0) == "Settings" ? 2 : 1;
    const std::string shot = command.stringArgument(1);
    auto self = shared_from_this();
    // A moment after it is mapped, so that the dialog has been drawn.
    auto settled = std::make_shared<int>(0);
    retry(
        [response, shot, settled] {
            GtkWidget* dialog = visibleToplevel([](GtkWidget* w) { return g_strcmp0(gtk_widget_get_name(w), "tsr-camera-alert") == 0; });
            if (!dialog || !gtk_widget_get_mapped(dialog) || ++*settled < 6)
                return false;
            saveShot(dialog, shot);
            gtk_dialog_response(GTK_DIALOG(dialog), response);
            return true;
        },
        [self, command](bool ok) {
            self->sendPluginResult(ok ? TSRPluginResult::resultWithStatus(TSRCommandStatus_OK)
                                      : TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "no alert"),
                command);
        },
        std::chrono::steady_clock::now() + std::chrono::seconds(15));
}

void TSRCameraProbe::gps(const TSRInvokedUrlCommand& command)
{
    std::string path = command.stringArgument(0);
    if (path.starts_with("file://"))
        path.erase(0, 7);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto metadata = picture::PictureMetadata::read(bytes);
    Value gps = Value::object();
    for (const char* key : { "GPSLatitudeRef", "GPSLatitude", "GPSLongitudeRef", "GPSLongitude", "GPSAltitudeRef", "GPSDateStamp" }) {
        // An entry the picture lacks is left out of the answer rather than sent as null.
        if (auto text = metadata.text(std::string("Exif.GPSInfo.") + key))
            gps[key] = *text;
    }
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, gps), command);
}

} // namespace tsr::e2e
