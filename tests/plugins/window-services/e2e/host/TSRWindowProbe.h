#pragma once

#include "core/TSRPlugin.h"

#include <string>

namespace tsr::e2e {

// The window-services end-to-end tests' hands and eyes on the host window: pictures of the
// whole window (the web view and everything drawn over it), where a widget lies on the
// screen, real pointer clicks through the X server (xdotool), and resizing the window as an
// on-screen keyboard would.
class TSRWindowProbe : public TSRPlugin {
public:
    using TSRPlugin::TSRPlugin;

    std::string className() const override { return "TSRWindowProbe"; }
    const ActionTable& actions() const override;

    // Argument 0: a PNG path. Writes what the window shows; answers OK or an error.
    void screenshot(const TSRInvokedUrlCommand& command);
    // Argument 0: a widget name ("tsr-header-bar"), or "tsr-toast" for the box of the
    // newest toast that takes taps.
    // Answers { x, y, width, height } on the screen and { windowX, windowY } in the window,
    // or an error when no such widget is shown.
    void widgetFrame(const TSRInvokedUrlCommand& command);
    // Arguments 0, 1: a point on the screen. Moves the pointer there and clicks the primary
    // button through the X server; answers once the click was made.
    void click(const TSRInvokedUrlCommand& command);
    // Arguments 0, 1: the window's new width and height. Answers once the window has that
    // size, with { width, height }.
    void resize(const TSRInvokedUrlCommand& command);
    // Answers { top, height }: where the web view lies in the window.
    void webViewFrame(const TSRInvokedUrlCommand& command);

private:
    void* toplevel() const;
    void toastFrame(const TSRInvokedUrlCommand& command);
};

} // namespace tsr::e2e
