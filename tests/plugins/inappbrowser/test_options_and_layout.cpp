// The option string, the colour rule and the screen's layout arithmetic.
#include "plugins/inappbrowser/BrowserLayout.h"
#include "plugins/inappbrowser/TSRInAppBrowserOptions.h"

#include <functional>
#include <gtest/gtest.h>

using namespace tsr;
using namespace tsr::inappbrowser;

namespace {

// Each case brings its own predicate, because the cases look at different fields and some at
// several at once. The reason is printed with the option string when the predicate fails.
struct OptionCase {
    const char* text;
    std::function<bool(const TSRInAppBrowserOptions&)> holds;
    const char* why;
};

// The string is cut at commas and each piece at its equals signs, and a piece that does not give
// exactly two parts is dropped. What a value means then depends on the option it is given to: No
// switches a flag off, but is kept as the caption No by a text option.
TEST(InAppBrowserOptions, ParsesTheOptionStringAsTheBrowserReadsIt)
{
    using O = TSRInAppBrowserOptions;
    // The defaults in the first case are what the later "ignored" cases rest on. location starts
    // as true, so location=maybe must leave it true; hidden starts as false, so hidden=1e3 must
    // leave it false. The gate mode is a mix of both kinds: YES is reported as yes and no as an
    // empty mode, while get, post and 1 come through as text.
    const std::vector<OptionCase> cases = {
        { "", [](const O& o) { return o.location && o.toolbar && !o.hidden && o.toolbarposition == "bottom"
                                   && o.toolbartranslucent && !o.closebuttoncaption && o.gateMode().empty(); },
            "defaults" },
        { "location=no,toolbar=no", [](const O& o) { return !o.location && !o.toolbar; }, "both bars hidden" },
        { "location=no, toolbar=no", [](const O& o) { return !o.location && o.toolbar; },
            "a blank after the comma starts the next key, which then matches nothing" },
        { "location=NO", [](const O& o) { return !o.location; }, "values are classified in lower case" },
        { "LOCATION=no", [](const O& o) { return !o.location; }, "keys are compared in lower case" },
        { "location =no", [](const O& o) { return o.location; }, "a blank before = is part of the key" },
        { "closebuttoncaption=Close Me", [](const O& o) { return o.closebuttoncaption == "Close Me"; },
            "text keeps its capitals and inner blanks" },
        { "hidden=1", [](const O& o) { return o.hidden; }, "a non-zero number is yes" },
        { "hidden=0.0", [](const O& o) { return !o.hidden; }, "zero is no" },
        { "hidden=-2.5", [](const O& o) { return o.hidden; }, "negative fractions are numbers" },
        { "hidden=1e3", [](const O& o) { return !o.hidden; }, "an exponent is not a decimal number, so it is text" },
        { "location=maybe", [](const O& o) { return o.location; }, "text leaves a flag at its default" },
        { "closebuttoncaption=10", [](const O& o) { return o.closebuttoncaption == "10"; },
            "a number given to a text option is its text as written" },
        { "closebuttoncaption=No", [](const O& o) { return o.closebuttoncaption == "No"; },
            "yes/no given to a text option is its text as written" },
        { "closebuttoncaption=a=b", [](const O& o) { return !o.closebuttoncaption; },
            "three parts: the piece is ignored" },
        { "closebuttoncaption", [](const O& o) { return !o.closebuttoncaption; }, "one part: ignored" },
        { "unknown=yes,toolbar=no", [](const O& o) { return !o.toolbar; }, "unknown keys are skipped" },
        { "toolbarposition=top", [](const O& o) { return o.toolbarAtTop(); }, "top" },
        { "toolbarposition=TOP", [](const O& o) { return o.toolbarposition == "TOP" && !o.toolbarAtTop(); },
            "the position is text kept as written, and only \"top\" is the top" },
        { "toolbarcolor=#ff0000,closebuttoncolor=#00ff00,navigationbuttoncolor=#0000ff",
            [](const O& o) {
                return o.toolbarcolor == "#ff0000" && o.closebuttoncolor == "#00ff00" && o.navigationbuttoncolor == "#0000ff";
            },
            "colours are text" },
        { "cleardata=yes,clearcache=yes,clearsessioncache=yes,hidespinner=yes",
            [](const O& o) { return o.cleardata && o.clearcache && o.clearsessioncache && o.hidespinner; }, "flags" },
        { "lefttoright=yes,hidenavigationbuttons=yes,toolbartranslucent=no",
            [](const O& o) { return o.lefttoright && o.hidenavigationbuttons && !o.toolbartranslucent; }, "more flags" },
        { "presentationstyle=PageSheet,transitionstyle=crossdissolve",
            [](const O& o) { return o.presentationstyle == "PageSheet" && o.transitionstyle == "crossdissolve"; },
            "styles are text as written" },
        { "beforeload=get", [](const O& o) { return o.gateMode() == "get"; }, "gate on GET" },
        { "beforeload=post", [](const O& o) { return o.gateMode() == "post"; }, "the post mode" },
        { "beforeload=yes", [](const O& o) { return o.gateMode() == "yes"; }, "gate everything" },
        { "beforeload=YES", [](const O& o) { return o.gateMode() == "yes"; }, "the flag in capitals" },
        { "beforeload=no", [](const O& o) { return o.gateMode().empty(); }, "no gate" },
        { "beforeload=1", [](const O& o) { return o.gateMode() == "1"; }, "a number is text for a text option" },
        { "location=yes,location=no", [](const O& o) { return !o.location; }, "the last one wins" },
    };
    for (const auto& entry : cases) {
        // Every string is parsed into new options, so no case sees the values set by another.
        const auto options = TSRInAppBrowserOptions::parseOptions(entry.text);
        EXPECT_TRUE(entry.holds(options)) << "\"" << entry.text << "\": " << entry.why;
    }
}

TEST(BrowserLayout, PlacesTheBarsAndTheWebViewForEachArrangement)
{
    struct Case {
        const char* what;
        // Filled by position: width, height, status bar height, then whether the toolbar is shown,
        // whether it is at the top, and whether the location bar is shown. The expected rectangles
        // give x, y, width and height.
        BrowserLayoutInput input;
        Rect webView;
        Rect toolbar;
        Rect locationBar;
    };
    const double W = 400;
    const double H = 800;
    // The toolbar is 44 high and the location label 21, which makes the 65 used below. In the
    // default case the web view is 735 high, the label starts at 735 and the toolbar at 756. A
    // status bar of 20 moves the web view's top to 20 and cuts its height to 715, so it still ends
    // at 735. With the toolbar at the top it starts at 64, is 715 high and ends at 779, where the
    // label begins.
    const std::vector<Case> cases = {
        { "default: toolbar at the bottom edge, location label above it, web view down to 65 above the bottom",
            { W, H, 0, true, false, true }, { 0, 0, W, H - 65 }, { 0, H - 44, W, 44 }, { 5, H - 65, W - 5, 21 } },
        { "the same under a status bar: the web view starts below it",
            { W, H, 20, true, false, true }, { 0, 20, W, H - 65 - 20 }, { 0, H - 44, W, 44 }, { 5, H - 65, W - 5, 21 } },
        { "top toolbar with location bar: toolbar under the status bar, web view to 21 above the bottom, label at the "
          "bottom edge",
            { W, H, 20, true, true, true }, { 0, 20 + 44, W, H - 21 - 20 - 44 }, { 0, 20, W, 44 },
            { 5, H - 21, W - 5, 21 } },
        { "top toolbar without location bar", { W, H, 0, true, true, false }, { 0, 44, W, H - 44 }, { 0, 0, W, 44 },
            { 5, H - 21, W - 5, 21 } },
        { "bottom toolbar without location bar: 44 off the web view", { W, H, 0, true, false, false },
            { 0, 0, W, H - 44 }, { 0, H - 44, W, 44 }, { 5, H - 65, W - 5, 21 } },
        { "no toolbar, location bar: the label sits on the bottom edge", { W, H, 0, false, false, true },
            { 0, 0, W, H - 21 }, { 0, H - 44, W, 44 }, { 5, H - 21, W - 5, 21 } },
        { "neither bar: the web view has the whole view", { W, H, 0, false, false, false }, { 0, 0, W, H },
            { 0, H - 44, W, 44 }, { 5, H - 21, W - 5, 21 } },
        { "a hidden top toolbar gives its room back", { W, H, 0, false, true, true }, { 0, 0, W, H - 21 },
            { 0, 0, W, 44 }, { 5, H - 21, W - 5, 21 } },
        { "a view smaller than the bars leaves the web view empty, never negative", { W, 50, 0, true, false, true },
            { 0, 0, W, 0 }, { 0, 6, W, 44 }, { 5, -15, W - 5, 21 } },
    };
    // Bars that are not shown are checked too, since they still get a frame. The label sits at H -
    // 65 when a bottom toolbar is shown and at H - 21 otherwise, whether or not the label itself
    // is shown. In the view of height 50 the web view's height would be 50 - 65 = -15 and is held
    // at 0, but the label's y does stay at -15.
    for (const auto& entry : cases) {
        const auto frames = layoutBrowser(entry.input);
        // The rectangles are compared exactly, which works because the inputs are whole numbers
        // and the spinner only halves them. In the default case the spinner is at 200, 367.5, and
        // in the case with an empty web view at 200, 0.
        EXPECT_EQ(frames.webView, entry.webView) << entry.what;
        EXPECT_EQ(frames.toolbar, entry.toolbar) << entry.what;
        EXPECT_EQ(frames.locationBar, entry.locationBar) << entry.what;
        // The spinner's top-left corner is the web view's centre.
        EXPECT_EQ(frames.spinner, (Rect { entry.webView.x + entry.webView.width / 2,
                                      entry.webView.y + entry.webView.height / 2, 20, 20 }))
            << entry.what;
    }
}

TEST(BrowserLayout, ToolbarItemsAndTheCloseButtonsPlaceAgree)
{
    using enum ToolbarItem;
    // The first argument hides the navigation buttons, the second is the left to right setting.
    // That setting moves Close from the first place to the last and puts the navigation buttons in
    // front, but Back stays before Forward in both arrangements.
    EXPECT_EQ(toolbarItems(true, false), (std::vector { Close, FlexibleSpace }));
    EXPECT_EQ(toolbarItems(true, true), (std::vector { FlexibleSpace, Close }));
    EXPECT_EQ(toolbarItems(false, false), (std::vector { Close, FlexibleSpace, Back, FixedSpace, Forward }));
    EXPECT_EQ(toolbarItems(false, true), (std::vector { Back, FixedSpace, Forward, FlexibleSpace, Close }));
    for (const bool hide : { false, true }) {
        for (const bool leftToRight : { false, true }) {
            const auto items = toolbarItems(hide, leftToRight);
            // The index is worked out apart from the list, so the two must change together. It has
            // to be 0 without left to right; with it, 1 when the navigation buttons are hidden and
            // 4 when they are shown.
            const int index = closeButtonIndex(hide, leftToRight);
            // Ends the test before an index past the end is used on the list.
            ASSERT_LT(index, static_cast<int>(items.size()));
            EXPECT_EQ(items[index], Close) << "hide " << hide << ", left to right " << leftToRight;
        }
    }
}

} // namespace
