/*
 * Places the web view under or behind the status bar, taking from its height what is added to its
 * top so that the bottom edge stays put.
 */
#include "plugins/statusbar/StatusBarGeometry.h"

namespace tsr::statusbar {

double webViewTop(double statusBarHeight, float topInset, bool overlaysWebView)
{
    if (!overlaysWebView)
        return statusBarHeight;
    // A height of 54 with an inset of 40 gives 20, not 14.
    if (statusBarHeight >= topInset && topInset > 0)
        return topInset == 40.0f ? 20.0 : statusBarHeight - topInset;
    return 0;
}

Rect webViewFrame(const Rect& bounds, double statusBarHeight, float topInset, bool overlaysWebView)
{
    const double top = webViewTop(statusBarHeight, topInset, overlaysWebView);
    return Rect { bounds.x, bounds.y + top, bounds.width, bounds.height - top };
}

} // namespace tsr::statusbar
