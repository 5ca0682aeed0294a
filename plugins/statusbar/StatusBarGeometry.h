#pragma once

namespace tsr::statusbar {

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const Rect&) const = default;
};

// Where the web view's top edge goes below the top of its window, given the status bar's
// height H, the window's top inset T (the part of the window the system draws over) and
// whether the bar overlays the web view: H when it does not overlay; when it does, 20 if T is
// exactly 40, else H - T as long as H >= T > 0, else 0.
double webViewTop(double statusBarHeight, float topInset, bool overlaysWebView);

// The web view's frame: the window's bounds moved down by webViewTop() and shortened by as
// much.
Rect webViewFrame(const Rect& bounds, double statusBarHeight, float topInset, bool overlaysWebView);

} // namespace tsr::statusbar
