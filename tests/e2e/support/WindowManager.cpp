/*
 * Connects to the X server as a client of its own and goes through the direct children of the root
 * window until one is viewable, carries the wanted process id and lists the delete protocol. That
 * window gets one client message and the search ends there. Each of the two helpers reads one
 * property of a window and frees what Xlib allocated for it. The connection lasts for a single
 * call and is closed on every return path.
 */
#include "WindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <optional>
#include <vector>

namespace tsr::e2e {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

std::optional<unsigned long> windowPid(Display* display, Window window, Atom pidAtom)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining, &data)
            != Success
        || !data)
        return std::nullopt;
    std::optional<unsigned long> pid;
    // Xlib delivers format 32 items as longs, eight bytes each on 64-bit Linux, so the value is
    // read as unsigned long and not as a 32-bit integer.
    if (type == XA_CARDINAL && format == 32 && count == 1)
        pid = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
    return pid;
}

bool speaksDeleteWindow(Display* display, Window window, Atom deleteWindow)
{
    Atom* protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(display, window, &protocols, &count))
        return false;
    bool found = false;
    for (int i = 0; i < count; ++i)
        found = found || protocols[i] == deleteWindow;
    XFree(protocols);
    return found;
}

} // namespace

bool closeWindowOfProcess(pid_t pid, std::string& error)
{
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        error = "no X display";
        return false;
    }
    const Atom pidAtom = XInternAtom(display.get(), "_NET_WM_PID", False);
    const Atom protocols = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display.get(), "WM_DELETE_WINDOW", False);

    Window root = DefaultRootWindow(display.get());
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display.get(), root, &root, &parent, &children, &count)) {
        error = "cannot list the windows";
        return false;
    }
    std::vector<Window> windows(children, children + count);
    if (children)
        XFree(children);

    for (Window window : windows) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display.get(), window, &attributes) || attributes.map_state != IsViewable)
            continue;
        // An empty optional never equals a number, so a window without a usable process id is
        // skipped here too.
        if (windowPid(display.get(), window, pidAtom) != static_cast<unsigned long>(pid))
            continue;
        if (!speaksDeleteWindow(display.get(), window, deleteWindow))
            continue;
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window. Returning true means that the request was sent, not that the window has closed.
        XSendEvent(display.get(), window, False, NoEventMask, &event);
        XFlush(display.get());
        return true;
    }
    error = "the process shows no window";
    return false;
}

} // namespace tsr::e2e
