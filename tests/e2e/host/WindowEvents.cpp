/*
 * Builds GDK events by hand and delivers them straight to a GTK widget, so the widget's handlers
 * run before the call returns. The senders share one pattern: take a referenced GdkWindow, fill an
 * event that owns that reference, name the input device where there is one, and dispatch. They
 * return false when the widget is null or not realised, and true once the events are dispatched,
 * whatever the handlers made of them.
 */
#include "WindowEvents.h"

#include <gtk/gtk.h>
#include <memory>

namespace tsr::e2e::WindowEvents {

namespace {

// gdk_event_free also drops the event's reference to its window, which is why eventWindow adds
// one; without it the widget's own reference would be lost.
struct EventDeleter {
    void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using EventPtr = std::unique_ptr<GdkEvent, EventDeleter>;

GdkSeat* defaultSeat() { return gdk_display_get_default_seat(gdk_display_get_default()); }

// A realised widget's window, with a reference for the event that will hold it.
GdkWindow* eventWindow(GtkWidget* widget)
{
    // Before it is realised, a widget has no window of its own that an event could name.
    if (!widget || !gtk_widget_get_realized(widget))
        return nullptr;
    GdkWindow* window = gtk_widget_get_window(widget);
    return window ? GDK_WINDOW(g_object_ref(window)) : nullptr;
}

} // namespace

bool sendFocusChange(void* handle, bool focused)
{
    GtkWidget* widget = static_cast<GtkWidget*>(handle);
    GdkWindow* window = eventWindow(widget);
    if (!window)
        return false;
    EventPtr event(gdk_event_new(GDK_FOCUS_CHANGE));
    event->focus_change.window = window;
    event->focus_change.send_event = TRUE;
    event->focus_change.in = focused ? TRUE : FALSE;
    gdk_event_set_device(event.get(), gdk_seat_get_keyboard(defaultSeat()));
    // This call also updates the widget's has-focus state, which plain gtk_widget_event would
    // leave unchanged.
    gtk_widget_send_focus_change(widget, event.get());
    return true;
}

bool sendIconified(void* handle, bool iconified)
{
    GtkWidget* widget = static_cast<GtkWidget*>(handle);
    GdkWindow* window = eventWindow(widget);
    if (!window)
        return false;
    EventPtr event(gdk_event_new(GDK_WINDOW_STATE));
    event->window_state.window = window;
    event->window_state.send_event = TRUE;
    // The mask names the bit that changed and the new state gives its value: restoring sends the
    // iconified bit in the mask with a state of 0.
    event->window_state.changed_mask = GDK_WINDOW_STATE_ICONIFIED;
    event->window_state.new_window_state = iconified ? GDK_WINDOW_STATE_ICONIFIED : static_cast<GdkWindowState>(0);
    gtk_widget_event(widget, event.get());
    return true;
}

bool sendClick(void* handle, double x, double y)
{
    GtkWidget* widget = static_cast<GtkWidget*>(handle);
    GdkDevice* pointer = gdk_seat_get_pointer(defaultSeat());
    // The motion comes first so that the page sees the pointer arrive before the press. The window
    // is fetched again for each event, because every event needs its own reference and a handler
    // may have unrealised the widget in between.
    for (GdkEventType type : { GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE }) {
        GdkWindow* window = eventWindow(widget);
        if (!window)
            return false;
        int originX = 0;
        int originY = 0;
        // Root coordinates are the window's origin plus the point: with an origin of (100, 50), a
        // click at (10, 20) has the root position (110, 70).
        gdk_window_get_origin(window, &originX, &originY);
        EventPtr event(gdk_event_new(type));
        if (type == GDK_MOTION_NOTIFY) {
            event->motion.window = window;
            event->motion.send_event = TRUE;
            event->motion.time = GDK_CURRENT_TIME;
            event->motion.x = x;
            event->motion.y = y;
            event->motion.x_root = originX + x;
            event->motion.y_root = originY + y;
        } else {
            event->button.window = window;
            event->button.send_event = TRUE;
            event->button.time = GDK_CURRENT_TIME;
            event->button.x = x;
            event->button.y = y;
            event->button.x_root = originX + x;
            event->button.y_root = originY + y;
            event->button.button = GDK_BUTTON_PRIMARY;
            // The state describes the buttons as they were just before the event: none held at the
            // press, the primary one held at the release.
            event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
        }
        gdk_event_set_device(event.get(), pointer);
        gtk_widget_event(widget, event.get());
    }
    return true;
}

void quitApplication()
{
    // There is no default application before one has been set up, and then the call does nothing.
    if (GApplication* application = g_application_get_default())
        g_application_quit(application);
}

} // namespace tsr::e2e::WindowEvents
