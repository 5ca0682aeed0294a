// The status bar plugin: its colour rule and named colours, its geometry rule, and its
// actions, preferences and events against a fake presenter.
#include "../window-services/WindowServicesTestSupport.h"

#include "plugins/statusbar/StatusBarColor.h"
#include "plugins/statusbar/StatusBarGeometry.h"
#include "plugins/statusbar/TSRStatusBar.h"

#include <gtest/gtest.h>

namespace tsr::testing {
namespace {

using namespace std::chrono_literals;

TEST(StatusBarColor, HexTextAndNames)
{
    struct Case {
        const char* text;
        std::uint32_t rgba;
    };
    // The first character is dropped without being looked at and the rest is read as one hex
    // number, followed by a full alpha. "#fff" is thus 0x000FFF and not white, and "ff0000" loses
    // its first f and gives 0x0F0000. No leading hex digit gives 0, which is black. "#123456789"
    // does not fit into 32 bits and gives white, not its last six digits.
    const Case cases[] = {
        { "#ff0000", 0xFF0000FF },
        { "#fff", 0x000FFFFF },
        { "ff0000", 0x0F0000FF },
        { "#", 0x000000FF },
        { "#nothex", 0x000000FF },
        { "#123456789", 0xFFFFFFFF },
    };
    for (const auto& c : cases)
        EXPECT_EQ(statusbar::colorFromHexString(c.text), c.rgba) << c.text;
    // Names are matched with their case, so "Red" is unknown. An unknown name gives no value
    // instead of black, which lets the caller leave the colour alone; "clear" is a known name
    // whose alpha is 0.
    EXPECT_EQ(statusbar::colorFromName("red"), 0xFF0000FFu);
    EXPECT_EQ(statusbar::colorFromName("darkGray"), 0x555555FFu);
    EXPECT_EQ(statusbar::colorFromName("clear"), 0x00000000u);
    EXPECT_EQ(statusbar::colorFromName("Red"), std::nullopt);
    EXPECT_EQ(statusbar::colorFromName("notAColour"), std::nullopt);
}

TEST(StatusBarGeometry, WebViewTopByHeightInsetAndOverlay)
{
    struct Case {
        double height;
        float inset;
        bool overlays;
        double top;
    };
    // H is the bar's height and T the top inset. Without overlay the top is H. With overlay it is
    // H - T, but not below 0, except that an inset of 40 gives 20 for both heights tried here.
    const Case cases[] = {
        { 46, 0, false, 46 },  // above the web view: below the bar
        { 0, 0, false, 0 },    // a hidden bar has no height
        { 46, 0, true, 0 },    // over the web view, no inset
        { 44, 44, true, 0 },   // H = T
        { 60, 40, true, 20 },  // T = 40 gives 20 whatever H is
        { 40, 40, true, 20 },
        { 64, 44, true, 20 },  // H - T
        { 20, 44, true, 0 },   // H < T
        { 44, 44, false, 44 }, // the inset does not count when the bar does not overlay
    };
    for (const auto& c : cases) {
        EXPECT_EQ(statusbar::webViewTop(c.height, c.inset, c.overlays), c.top)
            << "H " << c.height << " T " << c.inset << " overlays " << c.overlays;
        // What the web view moves down it loses in height, so its lower edge stays in place: with
        // H 60 and T 40 the top is 20 and the height 800 - 20 = 780.
        const auto frame = statusbar::webViewFrame({ 0, 0, 400, 800 }, c.height, c.inset, c.overlays);
        EXPECT_EQ(frame, (statusbar::Rect { 0, c.top, 400, 800 - c.top }));
    }
}

// Stands in for the platform's bar and remembers what the plugin asked of it. Tests also use it in
// the other direction: they call the delegate that the plugin registered to play a tap or a change
// of height.
class FakeStatusBarPresenter final : public StatusBarPresenter {
public:
    void setDelegate(StatusBarPresenterDelegate* delegate) override { this->delegate = delegate; }
    bool isVisible() const override { return visible; }
    void setVisible(bool value) override
    {
        // Setting the same value again is not reported, so two hides in a row give the delegate
        // one notification.
        if (value == visible)
            return;
        // Stored before the delegate is told, because the plugin may ask for the visibility or the
        // height from within that call and has to get the new values.
        visible = value;
        if (delegate)
            delegate->statusBarVisibilityChanged(value);
    }
    void setStyle(Style value) override { styles.push_back(value); }
    // A hidden bar takes no room, which is why hiding it moves the web view to 0 while barHeight
    // keeps the value for the next show.
    double height() const override { return visible ? barHeight : 0; }
    float topInset() const override { return inset; }
    void setStripColor(std::optional<std::uint32_t> rgba) override { stripColor = rgba; }
    void setStripShown(bool shown) override { stripShown = shown; }
    void setWebViewTop(double top) override { webViewTops.push_back(top); }

    StatusBarPresenterDelegate* delegate = nullptr;
    bool visible = true;
    double barHeight = 46;
    float inset = 0;
    std::vector<Style> styles;
    // Empty until the plugin sets a colour, so a refused colour can be told from black.
    std::optional<std::uint32_t> stripColor;
    bool stripShown = false;
    // One entry for each layout. An empty list means that the web view was left where it was,
    // which a single stored number could not show.
    std::vector<double> webViewTops;
};

class StatusBarTest : public PluginFixture {
protected:
    // The presenter exists before create() is called, and a test can fill in preferences between
    // the two.
    void SetUp() override { presenter = std::make_shared<FakeStatusBarPresenter>(); }

    std::shared_ptr<TSRStatusBar> create()
    {
        // The order matters: the presenter and the preferences are put in place after start() but
        // before plugin(), so that they are there when the plugin begins to work. Preferences
        // added after create() would come too late for what it reads at its start.
        start<TSRStatusBar>("StatusBar", "TSRStatusBar");
        host->mutablePresenters().provide<StatusBarPresenter>([this](const TSRPresenterContext&) { return presenter; });
        for (const auto& [key, value] : preferences)
            host->mutableSettings().setTessaraSetting(value, key);
        return std::dynamic_pointer_cast<TSRStatusBar>(plugin());
    }

    std::vector<std::pair<std::string, std::string>> preferences;
    std::shared_ptr<FakeStatusBarPresenter> presenter;
};

TEST_F(StatusBarTest, StartsOverTheWebViewWithThePreferences)
{
    preferences = { { "StatusBarBackgroundColor", "336699" }, { "StatusBarStyle", "BlackOpaque" } };
    auto statusBar = create();
    EXPECT_TRUE(statusBar->statusBarOverlaysWebView());
    EXPECT_TRUE(statusBar->statusBarVisible());
    // No prefix or length check for the preference: "336699" reads from its second character.
    EXPECT_EQ(statusBar->statusBarBackgroundColor(), 0x036699FFu);
    EXPECT_EQ(presenter->stripColor, 0x036699FFu);
    EXPECT_EQ(presenter->styles, std::vector<StatusBarPresenter::Style> { StatusBarPresenter::LightContent });
    // Starting sets colour and style but does not lay out the web view; that waits for _ready.
    EXPECT_TRUE(presenter->webViewTops.empty());
}

TEST_F(StatusBarTest, ReadyOpensTheChannelWithTheVisibilityAndAppliesTheOverlayPreference)
{
    preferences = { { "StatusBarOverlaysWebView", "false" } };
    create();
    // The returned id names the channel. Later visibility and tap events are sent to the page
    // under this same id.
    const std::string id = post("_ready");
    auto answers = takeAnswers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].callbackId, id);
    EXPECT_EQ(answers[0].message, true);
    EXPECT_TRUE(answers[0].keepCallback);
    // Below the bar, with the strip shown.
    EXPECT_EQ(presenter->webViewTops, std::vector<double> { 46 });
    EXPECT_TRUE(presenter->stripShown);
}

TEST_F(StatusBarTest, WithoutTheOverlayPreferenceTheWebViewStaysUnderTheBar)
{
    auto statusBar = create();
    post("_ready");
    EXPECT_TRUE(statusBar->statusBarOverlaysWebView());
    EXPECT_TRUE(presenter->webViewTops.empty());
    EXPECT_FALSE(presenter->stripShown);
}

TEST_F(StatusBarTest, OverlayArgumentsCountAsTrueUnlessFalseOrZero)
{
    auto statusBar = create();
    struct Case {
        Value argument;
        bool overlays;
    };
    // Only the boolean false and the number 0 turn the overlay off. The text "false" counts as
    // true here, unlike in the preference, and so does a null argument.
    const Case cases[] = { { false, false }, { true, true }, { 0, false }, { 1, true }, { "false", true },
        { Value(), true } };
    for (const auto& c : cases) {
        // Turns the overlay off before each case, so a result of true has to come from the
        // argument under test and not from the previous state.
        post("overlaysWebView", Value::array({ false }));
        post("overlaysWebView", Value::array({ c.argument }));
        EXPECT_EQ(statusBar->statusBarOverlaysWebView(), c.overlays) << c.argument.dump();
    }
}

TEST_F(StatusBarTest, StylesMapToDefaultOrLightContent)
{
    create();
    for (const char* action : { "styleDefault", "styleLightContent", "styleBlackTranslucent", "styleBlackOpaque" })
        post(action);
    EXPECT_EQ(presenter->styles,
        (std::vector<StatusBarPresenter::Style> { StatusBarPresenter::Default, StatusBarPresenter::LightContent,
            StatusBarPresenter::LightContent, StatusBarPresenter::LightContent }));
    // The style actions do not answer the page, not even with a success.
    EXPECT_TRUE(takeAnswers().empty());
}

TEST_F(StatusBarTest, HexColoursNeedTheHashAndSevenCharactersNamesChangeOnlyTheStrip)
{
    auto statusBar = create();
    // Four characters are too few, and the next text has seven but no hash. Both are ignored and
    // the strip stays without a colour, although colorFromHexString itself would have made
    // something of them.
    post("backgroundColorByHexString", Value::array({ "#fff" }));
    EXPECT_EQ(presenter->stripColor, std::nullopt);
    post("backgroundColorByHexString", Value::array({ "ff00000" }));
    EXPECT_EQ(presenter->stripColor, std::nullopt);
    post("backgroundColorByHexString", Value::array({ "#ff0000" }));
    EXPECT_EQ(presenter->stripColor, 0xFF0000FFu);
    EXPECT_EQ(statusBar->statusBarBackgroundColor(), 0xFF0000FFu);
    // An argument that is not text is not ignored like a malformed one: it sets black, both on the
    // strip and as the stored colour.
    post("backgroundColorByHexString", Value::array({ 12 }));
    EXPECT_EQ(presenter->stripColor, 0x000000FFu);

    post("backgroundColorByName", Value::array({ "blue" }));
    EXPECT_EQ(presenter->stripColor, 0x0000FFFFu);
    // The named blue went to the strip alone; the stored colour is still the black from the call
    // before.
    EXPECT_EQ(statusBar->statusBarBackgroundColor(), 0x000000FFu);
    post("backgroundColorByName", Value::array({ "notAColour" }));
    // An unknown name leaves the strip as it was, whereas the number in the next call turns it
    // black.
    EXPECT_EQ(presenter->stripColor, 0x0000FFFFu);
    post("backgroundColorByName", Value::array({ 5 }));
    EXPECT_EQ(presenter->stripColor, 0x000000FFu);
    // A new strip (the bar stops overlaying) takes the stored colour, not the named one.
    post("backgroundColorByName", Value::array({ "green" }));
    post("overlaysWebView", Value::array({ false }));
    EXPECT_EQ(presenter->stripColor, 0x000000FFu);
}

TEST_F(StatusBarTest, HideAndShowMoveTheWebViewAndSendTheVisibility)
{
    auto statusBar = create();
    post("overlaysWebView", Value::array({ false }));
    const std::string id = post("_ready");
    // Takes away the answer to _ready itself, so that the answers counted below come from hide and
    // show.
    takeAnswers();
    presenter->webViewTops.clear();

    post("hide");
    auto answers = takeAnswers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].callbackId, id);
    EXPECT_EQ(answers[0].message, false);
    EXPECT_FALSE(statusBar->statusBarVisible());
    // The strip is hidden with the bar; left in place, it would cover the top of a web view that
    // now starts at 0.
    EXPECT_FALSE(presenter->stripShown);
    EXPECT_EQ(presenter->webViewTops, std::vector<double> { 0 });

    post("hide");
    // The bar is already hidden, so the page hears nothing, and the list at the end shows that no
    // further layout took place.
    EXPECT_TRUE(takeAnswers().empty());

    post("show");
    answers = takeAnswers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].message, true);
    EXPECT_TRUE(presenter->stripShown);
    EXPECT_EQ(presenter->webViewTops, (std::vector<double> { 0, 46 }));
}

TEST_F(StatusBarTest, TapsReachThePageOnlyAfterReady)
{
    create();
    // Played through the delegate, as the platform would report it. There is no channel yet, so
    // the tap is dropped and not kept for later.
    presenter->delegate->statusBarTapped();
    EXPECT_TRUE(takeAnswers().empty());
    const std::string id = post("_ready");
    takeAnswers();
    presenter->delegate->statusBarTapped();
    const auto answers = takeAnswers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].callbackId, id);
    // The same channel carries two kinds of message: a bare boolean for the visibility and an
    // object with a type for a tap. The page tells them apart by that.
    EXPECT_EQ(answers[0].message, Value::parse(R"({"type":"tap"})"));
    EXPECT_TRUE(answers[0].keepCallback);

    // A new page closes the channel until it calls _ready again.
    plugin()->onReset();
    presenter->delegate->statusBarTapped();
    EXPECT_TRUE(takeAnswers().empty());
}

TEST_F(StatusBarTest, ScrollToTopOnlyWithThePreference)
{
    // Counts the scripts that scroll the page and passes over any others. Each comparison adds 1
    // or 0.
    auto count = [&](const std::vector<std::string>& scripts) {
        int found = 0;
        for (const auto& script : scripts)
            found += script.find("window.scrollTo") != std::string::npos;
        return found;
    };
    create();
    presenter->delegate->statusBarTapped();
    EXPECT_EQ(count(takeScripts()), 0);
    preferences = { { "StatusBarDefaultScrollToTop", "true" } };
    // The first plugin goes away with its host before a new presenter and a new plugin are made
    // with the preference in place. The new presenter makes sure that the next tap goes to the new
    // plugin's delegate.
    host.reset();
    presenter = std::make_shared<FakeStatusBarPresenter>();
    create();
    presenter->delegate->statusBarTapped();
    EXPECT_EQ(count(takeScripts()), 1);
}

TEST_F(StatusBarTest, AHeightChangeLaysTheWebViewOutATenthOfASecondLater)
{
    create();
    post("overlaysWebView", Value::array({ false }));
    presenter->webViewTops.clear();
    // Changed before the delegate is told, and without a visibility change, so the layout that
    // follows has to pick up the new height of 60.
    presenter->barHeight = 60;
    presenter->delegate->statusBarFrameChanged();
    // One millisecond short of the delay, then exactly on it: nothing may happen at 99 ms, and the
    // layout has to be done at 100.
    advance(99ms);
    EXPECT_TRUE(presenter->webViewTops.empty());
    advance(1ms);
    EXPECT_EQ(presenter->webViewTops, std::vector<double> { 60 });
}

TEST_F(StatusBarTest, WithoutAPresenterActionsChangeNothingAndReadySaysHidden)
{
    // Starts the plugin without create(), so no StatusBarPresenter is provided. The actions below
    // have to cope with that.
    start<TSRStatusBar>("StatusBar", "TSRStatusBar");
    plugin();
    for (const char* action : { "hide", "show", "styleDefault" })
        post(action);
    post("overlaysWebView", Value::array({ false }));
    post("_ready");
    const auto answers = takeAnswers();
    // The single answer belongs to _ready. Hide and show sent nothing, as there was no bar whose
    // visibility could change.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].message, false);
}

} // namespace
} // namespace tsr::testing
