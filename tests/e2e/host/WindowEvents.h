#pragma once

namespace tsr::e2e {

// Window-system events delivered to the program's own widgets, for the end-to-end tests.
// Under a bare X server there is no window manager that could minimise or activate a
// window, so the tests hand GTK the same events a window manager's actions would produce;
// everything from the widgets' signal handlers on runs as it does on a desktop. The
// handles are GtkWidget pointers (PlatformWindow::nativeHandle, PlatformWebView::nativeHandle).
namespace WindowEvents {

// The window gains or loses the keyboard focus.
bool sendFocusChange(void* window, bool focused);
// The window is minimised (iconified) or restored.
bool sendIconified(void* window, bool iconified);
// A primary-button click (press and release) at the given point of the widget.
bool sendClick(void* widget, double x, double y);
// Ends the application's main loop.
void quitApplication();

} // namespace WindowEvents

} // namespace tsr::e2e
