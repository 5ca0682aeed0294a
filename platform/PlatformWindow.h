#pragma once

#include "base/CompletionHandler.h"
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tsr {

class PlatformHeaderBar;
class PlatformWebView;

// A modal message panel: title, message, buttons in order and an optional text field.
using PanelCompletion = CompletionHandler<void(int buttonIndex, const std::optional<std::string>& text)>;

struct PlatformPanel {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    // When set, the panel shows one text field filled with this text.
    std::optional<std::string> textField;
};

// Window events that map onto the application's lifecycle. Main thread only.
class PlatformWindowDelegate {
public:
    virtual ~PlatformWindowDelegate() = default;
    virtual void windowFocusChanged(bool focused) { (void)focused; }
    // True when the window was minimised or hidden, false when it is shown again.
    virtual void windowHiddenChanged(bool hidden) { (void)hidden; }
    // The user or the window manager asks to close the window, which is still whole: the
    // last moment the delegate can act on it and its content. False keeps the window open.
    virtual bool windowShouldClose() { return true; }
    // The window was closed by the user or the window manager.
    virtual void windowDidClose() { }
    // The content area got a new size, in pixels (also its first size, once it is shown).
    virtual void windowContentSizeChanged(int width, int height) { (void)width, (void)height; }
};

// A top-level window whose content is one web view, with a launch view that can cover it.
// Main thread only.
class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;

    // The delegate is not owned and must outlive the window or be cleared first.
    virtual void setDelegate(PlatformWindowDelegate* delegate) = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void setDefaultSize(int width, int height) = 0;
    // Makes the web view the window's content, filling it and following its size. The web
    // view is not owned and must outlive the window's use of it (clear with nullptr).
    virtual void setContentView(PlatformWebView* webView) = 0;
    // 0xRRGGBBAA.
    virtual void setBackgroundColor(std::uint32_t rgba) = 0;
    // The content begins this many pixels below the window's top edge and is shortened by
    // as much; the window's background shows above it. 0 by default.
    virtual void setContentTopInset(int pixels) = 0;
    virtual int contentTopInset() const = 0;
    // The window's header bar, made on first use; nullptr for a window that has none.
    virtual PlatformHeaderBar* headerBar() = 0;

    // The launch view lies over the content and is fully transparent until made otherwise.
    virtual void setLaunchViewColor(std::uint32_t rgba) = 0;
    virtual void setLaunchViewOpacity(double opacity) = 0;
    virtual double launchViewOpacity() const = 0;
    // Animates the launch view's opacity from its current value to the target over the
    // duration; done (may be empty) runs when the animation ends or is replaced by another.
    virtual void animateLaunchViewOpacity(double target, std::chrono::milliseconds duration, std::function<void()> done)
        = 0;

    // Shows the panel modal to this window; the completion gets the index of the pressed
    // button and the text field's text, exactly once (a panel closed with its window
    // answers as if its last button was pressed).
    virtual void runPanel(const PlatformPanel& panel, PanelCompletion completion) = 0;

    virtual void show() = 0;
    virtual void close() = 0;
    virtual bool isVisible() const = 0;
    virtual void* nativeHandle() const = 0;
};

} // namespace tsr
