#pragma once

#include <cstdint>
#include <optional>

namespace tsr {

// How the header bar's text is drawn: dark text for light backgrounds, or light text for
// dark ones.
enum class PlatformHeaderBarStyle { DarkContent, LightContent };

// What happens to a header bar. Main thread only.
class PlatformHeaderBarDelegate {
public:
    virtual ~PlatformHeaderBarDelegate() = default;
    // A primary-button click that pressed and released on the bar without dragging.
    virtual void headerBarTapped() { }
    // The bar was shown or hidden.
    virtual void headerBarVisibilityChanged(bool visible) { (void)visible; }
    // The bar's height changed after it was laid out (a theme or font change, or its
    // first layout).
    virtual void headerBarHeightChanged(int height) { (void)height; }
};

// A strip across the top of a window that shows the window's title. It always lies over
// the window's content, at the top; where the content begins is the window's
// setContentTopInset(), so the bar can sit over the content (inset 0) or above it (inset
// equal to its height). Main thread only.
class PlatformHeaderBar {
public:
    virtual ~PlatformHeaderBar() = default;

    // The delegate is not owned and must outlive the bar or be cleared first.
    virtual void setDelegate(PlatformHeaderBarDelegate* delegate) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    // The bar's height in the window's units (pixels at scale 1); 0 while it is hidden.
    virtual int height() const = 0;
    // 0xRRGGBBAA; nothing gives the bar the theme's own header background. The bar is
    // opaque: GTK 3 does not paint a web view under a widget laid over it.
    virtual void setBackgroundColor(std::optional<std::uint32_t> rgba) = 0;
    virtual void setStyle(PlatformHeaderBarStyle style) = 0;
};

} // namespace tsr
