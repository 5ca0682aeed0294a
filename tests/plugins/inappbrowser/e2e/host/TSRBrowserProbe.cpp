/*
 * Lets a page inspect and drive the GTK windows of the program it runs in. The actions that touch
 * a window look their target up afresh by widget name, walking the toplevel windows and their
 * children, so no widget pointer outlives a call. A missing target is answered with an error,
 * except in `widget`, which reports it as not found. The last two actions form a pair around a
 * callback: `hold` hands out its id and leaves it open, and `release` answers that id later.
 */
#include "TSRBrowserProbe.h"

#include "core/TSRCommandDelegate.h"
#include "core/TSRPluginResult.h"

#include <functional>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <vector>

namespace tsr::e2e {

namespace {

// Goes depth first and adds a widget before its children, so matches come in tree order. GTK gives
// a widget without a name of its own its class name, which would match as well.
void collect(GtkWidget* widget, const std::string& name, std::vector<GtkWidget*>& found)
{
    if (gtk_widget_get_name(widget) == name)
        found.push_back(widget);
    if (GTK_IS_CONTAINER(widget)) {
        struct Search {
            const std::string* name;
            std::vector<GtkWidget*>* found;
        } search { &name, &found };
        // forall also visits internal children, which foreach would skip. GTK takes a plain
        // function here, so the lambda captures nothing and gets its state through `data`; a
        // struct on the stack is enough because the walk ends before the call returns.
        gtk_container_forall(GTK_CONTAINER(widget), [](GtkWidget* child, gpointer data) {
            auto* search = static_cast<Search*>(data);
            collect(child, *search->name, *search->found);
        }, &search);
    }
}

// Every widget with the name, in every window of the program.
std::vector<GtkWidget*> widgetsNamed(const std::string& name)
{
    std::vector<GtkWidget*> found;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next)
        collect(GTK_WIDGET(item->data), name, found);
    // The caller owns the list but not the windows in it, so the list alone is freed.
    g_list_free(windows);
    return found;
}

// A widget counts as visible when it and all its parents are, so a button in a hidden window is
// passed over. Among several matches the first in search order wins.
GtkWidget* visibleWidgetNamed(const std::string& name)
{
    for (GtkWidget* widget : widgetsNamed(name)) {
        if (gtk_widget_is_visible(widget))
            return widget;
    }
    return nullptr;
}

std::string textOf(GtkWidget* widget)
{
    if (GTK_IS_LABEL(widget))
        return gtk_label_get_text(GTK_LABEL(widget));
    // A button's label and a window's title can be null, and a std::string must not be built from
    // null.
    if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)))
        return gtk_button_get_label(GTK_BUTTON(widget));
    if (GTK_IS_WINDOW(widget) && gtk_window_get_title(GTK_WINDOW(widget)))
        return gtk_window_get_title(GTK_WINDOW(widget));
    return std::string();
}

TSRPluginResult error(const std::string& message) { return TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, message); }

} // namespace

const TSRPlugin::ActionTable& TSRBrowserProbe::actions() const
{
    static const ActionTable table = {
        { "widget", action(&TSRBrowserProbe::widget) },
        { "screenshot", action(&TSRBrowserProbe::screenshot) },
        { "click", action(&TSRBrowserProbe::click) },
        { "closeWindow", action(&TSRBrowserProbe::closeWindow) },
        { "answerPanel", action(&TSRBrowserProbe::answerPanel) },
        { "hold", action(&TSRBrowserProbe::hold) },
        { "release", action(&TSRBrowserProbe::release) },
    };
    return table;
}

void TSRBrowserProbe::widget(const TSRInvokedUrlCommand& command)
{
    const std::string name = command.stringArgument(0);
    const auto all = widgetsNamed(name);
    int visibleCount = 0;
    for (GtkWidget* widget : all)
        visibleCount += gtk_widget_is_visible(widget) ? 1 : 0;
    // A visible match is described in preference to a hidden one. With one shown and one hidden
    // widget the count is 1 and the shown one is described; with just a hidden one, `found` is
    // true while the count is 0 and `visible` is false.
    GtkWidget* widget = visibleWidgetNamed(name);
    if (!widget && !all.empty())
        widget = all.front();
    Value state = { { "found", widget != nullptr }, { "count", visibleCount } };
    if (widget) {
        GtkAllocation allocation;
        gtk_widget_get_allocation(widget, &allocation);
        int x = allocation.x;
        int y = allocation.y;
        // If the translation fails, as for a widget that is not realized, x and y keep the values
        // of the allocation.
        if (GtkWidget* top = gtk_widget_get_toplevel(widget); top && top != widget)
            gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
        state["visible"] = static_cast<bool>(gtk_widget_is_visible(widget));
        state["mapped"] = static_cast<bool>(gtk_widget_get_mapped(widget));
        state["sensitive"] = static_cast<bool>(gtk_widget_is_sensitive(widget));
        state["text"] = textOf(widget);
        state["x"] = x;
        state["y"] = y;
        state["width"] = allocation.width;
        state["height"] = allocation.height;
        if (GTK_IS_WINDOW(widget))
            state["modal"] = static_cast<bool>(gtk_window_get_modal(GTK_WINDOW(widget)));
    }
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, state), command);
}

void TSRBrowserProbe::screenshot(const TSRInvokedUrlCommand& command)
{
    GtkWidget* window = visibleWidgetNamed(command.stringArgument(0));
    GdkWindow* surface = window ? gtk_widget_get_window(window) : nullptr;
    // A window has no surface until it is realized, and nothing on screen to copy until it is
    // mapped.
    if (!surface || !gtk_widget_get_mapped(window)) {
        sendPluginResult(error("no such window on screen"), command);
        return;
    }
    const int width = gdk_window_get_width(surface);
    const int height = gdk_window_get_height(surface);
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(surface, 0, 0, width, height);
    const bool saved = pixels && gdk_pixbuf_save(pixels, command.stringArgument(1).c_str(), "png", nullptr, nullptr);
    if (pixels)
        g_object_unref(pixels);
    sendPluginResult(saved ? TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, Value { { "width", width }, { "height", height } })
                           : error("the window could not be saved"),
        command);
}

void TSRBrowserProbe::click(const TSRInvokedUrlCommand& command)
{
    GtkWidget* button = visibleWidgetNamed(command.stringArgument(0));
    if (!button || !GTK_IS_BUTTON(button)) {
        sendPluginResult(error("no such button"), command);
        return;
    }
    // The click handlers run inside this call and may destroy the button, so it is not touched
    // afterwards.
    gtk_button_clicked(GTK_BUTTON(button));
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK), command);
}

void TSRBrowserProbe::closeWindow(const TSRInvokedUrlCommand& command)
{
    GtkWidget* window = visibleWidgetNamed(command.stringArgument(0));
    if (!window || !GTK_IS_WINDOW(window)) {
        sendPluginResult(error("no such window"), command);
        return;
    }
    // This asks for the close as a window manager would, and a handler can refuse it, so the OK
    // means requested rather than gone.
    gtk_window_close(GTK_WINDOW(window));
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK), command);
}

void TSRBrowserProbe::answerPanel(const TSRInvokedUrlCommand& command)
{
    GtkWidget* panel = visibleWidgetNamed("tsr-inappbrowser-panel");
    if (!panel || !GTK_IS_MESSAGE_DIALOG(panel)) {
        sendPluginResult(error("no panel"), command);
        return;
    }
    gchar* secondary = nullptr;
    // Title and message are copied before the response is sent, because its handlers may destroy
    // the dialog. g_object_get returns a new string that has to be freed here.
    g_object_get(panel, "secondary-text", &secondary, nullptr);
    Value answer = { { "title", gtk_window_get_title(GTK_WINDOW(panel)) ? gtk_window_get_title(GTK_WINDOW(panel)) : "" },
        { "message", secondary ? secondary : "" } };
    g_free(secondary);
    const Value text = command.argumentAtIndex(1);
    if (text.is_string()) {
        if (GtkWidget* field = visibleWidgetNamed("tsr-inappbrowser-panel-field"))
            gtk_entry_set_text(GTK_ENTRY(field), text.get<std::string>().c_str());
    }
    // Anything but "ok" cancels. The field was filled before this, so that the response handlers
    // can read the new text.
    const bool ok = command.stringArgument(0) == "ok";
    gtk_dialog_response(GTK_DIALOG(panel), ok ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, answer), command);
}

void TSRBrowserProbe::hold(const TSRInvokedUrlCommand& command)
{
    auto result = TSRPluginResult::resultWithStatus(
        TSRCommandStatus_OK, Value { { "callbackId", command.callbackId().value_or("") } });
    result.setKeepCallback(true);
    sendPluginResult(result, command);
}

void TSRBrowserProbe::release(const TSRInvokedUrlCommand& command)
{
    // The held callback is answered first, by its id and through the delegate, since `command`
    // carries the callback of the release itself. That one gets its own OK afterwards.
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(
            TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, Value { { "released", true } }), command.stringArgument(0));
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK), command);
}

} // namespace tsr::e2e
