#pragma once

#include <cstdint>
#include <optional>

namespace tsr {

// What the status bar tells its plugin. Main thread only.
class StatusBarPresenterDelegate {
public:
    virtual ~StatusBarPresenterDelegate() = default;
    // The user tapped (clicked) the bar.
    virtual void statusBarTapped() = 0;
    // The bar was shown or hidden.
    virtual void statusBarVisibilityChanged(bool visible) = 0;
    // The bar's height changed.
    virtual void statusBarFrameChanged() = 0;
};

// The strip at the top of the host's window that plays the status bar, and the strip of
// colour behind it, as the status bar plugin drives them. On the desktop both are the
// window's header bar (gtk/). Main thread only.
class StatusBarPresenter {
public:
    // Status-bar styles: text for light backgrounds (0) or for dark ones (1).
    enum Style : int { Default = 0, LightContent = 1 };

    virtual ~StatusBarPresenter() = default;

    // The delegate is not owned; clear it before it goes away.
    virtual void setDelegate(StatusBarPresenterDelegate* delegate) = 0;
    virtual bool isVisible() const = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setStyle(Style style) = 0;
    // The bar's height while shown, 0 while hidden.
    virtual double height() const = 0;
    // The window's top inset: the part of it that the system draws over.
    virtual float topInset() const = 0;
    // The colour strip behind the bar: its colour (nothing: clear) and whether it is shown.
    virtual void setStripColor(std::optional<std::uint32_t> rgba) = 0;
    virtual void setStripShown(bool shown) = 0;
    // Where the web view's top edge lies below the window's top; the web view is shortened
    // by as much.
    virtual void setWebViewTop(double top) = 0;
};

} // namespace tsr
