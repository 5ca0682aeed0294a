/*
 * Computes the browser screen's frames and toolbar order as pure functions of their arguments,
 * with no state kept between calls.
 */
#include "plugins/inappbrowser/BrowserLayout.h"

#include <algorithm>

namespace tsr::inappbrowser {

BrowserFrames layoutBrowser(const BrowserLayoutInput& input)
{
    const double width = std::max(0.0, input.width);
    const double height = std::max(0.0, input.height);
    const bool topToolbar = input.toolbarVisible && input.toolbarAtTop;
    const bool bottomToolbar = input.toolbarVisible && !input.toolbarAtTop;

    BrowserFrames frames;
    frames.toolbar = { 0, input.toolbarAtTop ? input.statusBarHeight : height - kToolbarHeight, width, kToolbarHeight };
    // Depends on the toolbar but not on the location bar's own visibility. At height 600 with a
    // bottom toolbar, y is 600 - 65 = 535.
    frames.locationBar = { kLocationBarInset, bottomToolbar ? height - kFooterHeight : height - kLocationBarHeight,
        std::max(0.0, width - kLocationBarInset), kLocationBarHeight };

    const double top = input.statusBarHeight + (topToolbar ? kToolbarHeight : 0);
    // Only visible bars take space here: at height 600 with both bars at the bottom this is 535,
    // and 556 once the location bar is hidden.
    const double bottom
        = height - (input.locationBarVisible ? kLocationBarHeight : 0) - (bottomToolbar ? kToolbarHeight : 0);
    // Bars taller than the window would make the difference negative, so the height stops at 0.
    frames.webView = { 0, top, width, std::max(0.0, bottom - top) };
    frames.spinner = { frames.webView.x + frames.webView.width / 2, frames.webView.y + frames.webView.height / 2,
        kSpinnerSize, kSpinnerSize };
    return frames;
}

std::vector<ToolbarItem> toolbarItems(bool hideNavigationButtons, bool leftToRight)
{
    using enum ToolbarItem;
    if (hideNavigationButtons)
        return leftToRight ? std::vector { FlexibleSpace, Close } : std::vector { Close, FlexibleSpace };
    return leftToRight ? std::vector { Back, FixedSpace, Forward, FlexibleSpace, Close }
                       : std::vector { Close, FlexibleSpace, Back, FixedSpace, Forward };
}

// Must stay in step with toolbarItems: the close button is last of two or five items left to
// right, otherwise first.
int closeButtonIndex(bool hideNavigationButtons, bool leftToRight)
{
    if (!leftToRight)
        return 0;
    return hideNavigationButtons ? 1 : 4;
}

} // namespace tsr::inappbrowser
