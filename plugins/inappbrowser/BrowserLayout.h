#pragma once

#include <vector>

namespace tsr::inappbrowser {

// The browser screen's fixed sizes, in pixels.
inline constexpr double kToolbarHeight = 44;
inline constexpr double kLocationBarHeight = 21;
inline constexpr double kFooterHeight = kToolbarHeight + kLocationBarHeight;
inline constexpr double kLocationBarInset = 5;
inline constexpr double kSpinnerSize = 20;
inline constexpr double kNavigationButtonSpace = 20;

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const Rect&) const = default;
};

// What decides where the browser screen's parts go.
struct BrowserLayoutInput {
    double width = 0;
    double height = 0;
    // The height of a status bar or header drawn over the top of the screen; 0 for a
    // desktop window whose title bar lies outside its content.
    double statusBarHeight = 0;
    bool toolbarVisible = true;
    bool toolbarAtTop = false;
    bool locationBarVisible = true;
};

struct BrowserFrames {
    Rect webView;
    Rect toolbar;
    Rect locationBar;
    Rect spinner;
};

// Where each part of the screen goes. The web view fills what the bars leave: it starts
// under the status bar (and under the toolbar when that is at the top) and ends above the
// location bar and a bottom toolbar. A bottom toolbar sits on the bottom edge with the
// location bar right above it; with the toolbar at the top or hidden, the location bar
// sits on the bottom edge. The spinner's top-left corner is the web view's centre. Frames
// of hidden bars are where they would be shown. Derived from the input alone, so showing,
// hiding and resizing in any order never shrinks the web view twice.
BrowserFrames layoutBrowser(const BrowserLayoutInput& input);

// The toolbar's items, left to right.
enum class ToolbarItem { Close, FlexibleSpace, Back, FixedSpace, Forward };
std::vector<ToolbarItem> toolbarItems(bool hideNavigationButtons, bool leftToRight);
// Where the close button stands among those items.
int closeButtonIndex(bool hideNavigationButtons, bool leftToRight);

} // namespace tsr::inappbrowser
