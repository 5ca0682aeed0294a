// The keyboard plugin: when a keyboard counts as shown, the page's scripts with their
// heights, and the switches and actions against a fake presenter.
#include "../window-services/WindowServicesTestSupport.h"

#include "base/LogCapture.h"
#include "plugins/keyboard/KeyboardEventScripts.h"
#include "plugins/keyboard/KeyboardTracker.h"
#include "plugins/keyboard/LumenKeyboard.h"

#include <gtest/gtest.h>

namespace tsr::testing {
namespace {

using Change = KeyboardTracker::Change;
using Kind = KeyboardTracker::Change::Kind;

TEST(KeyboardScripts, HeightsAndTheExactScripts)
{
    // Heights are pasted into scripts as number literals, so they carry neither padding zeros nor
    // rounding noise, and 100000 must not turn into an exponent form such as 1e+05.
    EXPECT_EQ(keyboard::formatHeight(336), "336");
    EXPECT_EQ(keyboard::formatHeight(291.5), "291.5");
    EXPECT_EQ(keyboard::formatHeight(0.1), "0.1");
    EXPECT_EQ(keyboard::formatHeight(100000), "100000");
    // The order and the closing blank are part of what is checked. isVisible is set before the
    // first event is fired, so a listener that reads it already sees the new state. The second
    // script repeats the news under another event name.
    EXPECT_EQ(keyboard::showScripts(336),
        (std::vector<std::string> {
            "tessara.plugins.Keyboard.isVisible = true; tessara.fireWindowEvent('native.keyboardshow', { 'keyboardHeight': 336 }); ",
            "tessara.fireWindowEvent('native.showkeyboard', { 'keyboardHeight': 336 }); " }));
    EXPECT_EQ(keyboard::hideScripts(),
        (std::vector<std::string> { "tessara.plugins.Keyboard.isVisible = false; tessara.fireWindowEvent('native.keyboardhide'); ",
            "tessara.fireWindowEvent('native.hidekeyboard'); " }));
}

TEST(KeyboardTracker, ShowsWhileEditingInAShrunkWindow)
{
    // Each step: editing (1/0) or a new visible height (H), and the change it gives.
    struct Step {
        // H takes value as a height, E as a flag where anything but 0 means editing.
        char kind;
        double value;
        std::optional<Change> change;
    };
    // The steps build on each other. The height reported is the full height minus the visible one:
    // 700 - 364 = 336, then 700 - 408.5 = 291.5. The full height follows each resize while nothing
    // is edited, and during editing it can only grow. So 900 becomes the new full height and the
    // following 800 gives 100, whereas 600 without editing becomes the full height itself, and the
    // last step has nothing to show.
    const std::vector<Step> steps {
        { 'H', 800, std::nullopt },                 // the first height is the full height
        { 'H', 700, std::nullopt },                 // a resize without editing moves it
        { 'E', 1, std::nullopt },
        { 'H', 364, Change { Kind::Show, 336 } },
        { 'H', 364, std::nullopt },                 // the same height again is no news
        { 'H', 408.5, Change { Kind::Show, 291.5 } }, // a shorter keyboard
        { 'E', 0, Change { Kind::Hide, 0 } },       // the field lost the focus
        { 'E', 1, Change { Kind::Show, 291.5 } },   // and got it back with the keyboard still up
        { 'H', 700, Change { Kind::Hide, 0 } },     // the window grew back
        { 'H', 900, std::nullopt },                 // taller than before: the new full height
        { 'H', 800, Change { Kind::Show, 100 } },
        { 'E', 0, Change { Kind::Hide, 0 } },
        { 'H', 600, std::nullopt },                 // not editing: a resize
        { 'E', 1, std::nullopt },
    };
    // One tracker runs through all the steps, so a wrong step can make later ones fail as well;
    // the first index reported is the one to look at.
    KeyboardTracker tracker;
    int index = 0;
    for (const auto& step : steps) {
        const auto change = step.kind == 'H' ? tracker.visibleHeightChanged(step.value) : tracker.editingChanged(step.value != 0);
        EXPECT_EQ(change, step.change) << "step " << index;
        ++index;
    }
}

class FakeKeyboardPresenter final : public KeyboardPresenter {
public:
    // The delegate is kept as a plain pointer that the fake does not own. Tests call it to play
    // the part of the platform reporting focus and height.
    void setDelegate(KeyboardPresenterDelegate* delegate) override { this->delegate = delegate; }
    std::optional<double> visibleHeight() const override { return height; }
    void setScrollDisabled(bool disabled) override { scrollChanges.push_back(disabled); }
    void endEditing() override { ++endEditingCalls; }

    KeyboardPresenterDelegate* delegate = nullptr;
    // The starting height, from which the keyboard's height is reckoned in the window event test.
    std::optional<double> height = 800;
    std::vector<bool> scrollChanges;
    int endEditingCalls = 0;
};

class KeyboardTest : public PluginFixture {
protected:
    void SetUp() override
    {
        presenter = std::make_shared<FakeKeyboardPresenter>();
        start<LumenKeyboard>("Keyboard", "LumenKeyboard");
        // The factory hands out the fake made above, so what the plugin does to its presenter
        // shows up in this fixture's member. It captures this and reads the member when called, so
        // the fake must exist by then.
        host->mutablePresenters().provide<KeyboardPresenter>([this](const TSRPresenterContext&) { return presenter; });
        keyboard = std::dynamic_pointer_cast<LumenKeyboard>(plugin());
    }

    std::shared_ptr<FakeKeyboardPresenter> presenter;
    std::shared_ptr<LumenKeyboard> keyboard;
};

// Looks for the text inside the script, so anything put around it on the way to the page does not
// matter. An index past the end gives false instead of reading outside the list.
bool contains(const std::vector<std::string>& scripts, std::size_t index, const std::string& text)
{
    return index < scripts.size() && scripts[index].find(text) != std::string::npos;
}

TEST_F(KeyboardTest, AKeyboardOverAFocusedFieldReachesThePageAsWindowEvents)
{
    presenter->delegate->keyboardEditingChanged(true);
    // 800 - 464 = 336, the height expected in both scripts.
    presenter->delegate->keyboardVisibleHeightChanged(464);
    auto scripts = takeScripts();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_TRUE(contains(scripts, 0, keyboard::showScripts(336)[0]));
    EXPECT_TRUE(contains(scripts, 1, keyboard::showScripts(336)[1]));
    presenter->delegate->keyboardVisibleHeightChanged(800);
    // This take must hold just the two hide scripts, so the show scripts have to be gone from the
    // list after the first take.
    scripts = takeScripts();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_TRUE(contains(scripts, 0, keyboard::hideScripts()[0]));
    EXPECT_TRUE(contains(scripts, 1, keyboard::hideScripts()[1]));
}

TEST_F(KeyboardTest, TheAccessoryBarSwitchStartsOnAndFollowsBooleansOnly)
{
    EXPECT_TRUE(keyboard->hideKeyboardAccessoryBarEnabled());
    struct Case {
        Value arguments;
        bool hidden;
    };
    // The switch keeps its state from one case to the next. The unchanged cases therefore expect
    // whatever the case before them left behind, and moving a row can change its expected value.
    // Numbers count as well: 0 comes right after true, so it has to turn the switch off.
    const Case cases[] = {
        { Value::array({ false }), false },
        { Value::array(), false },             // nothing: unchanged
        { Value::array({ Value() }), false },  // null: unchanged
        { Value::array({ true }), true },
        { Value::array({ 0 }), false },
        { Value::array({ "no" }), false },     // neither boolean nor number: unchanged
    };
    for (const auto& c : cases) {
        post("hideKeyboardAccessoryBar", c.arguments);
        EXPECT_EQ(keyboard->hideKeyboardAccessoryBarEnabled(), c.hidden) << c.arguments.dump();
    }
    EXPECT_TRUE(takeAnswers().empty());
}

TEST_F(KeyboardTest, DisableScrollChangesThePageOnlyWhenTheValueChanges)
{
    EXPECT_FALSE(keyboard->disableScrollEnabled());
    post("disableScroll", Value::array({ true }));
    post("disableScroll", Value::array({ true }));
    post("disableScroll", Value::array());
    post("disableScroll", Value::array({ Value() }));
    EXPECT_TRUE(keyboard->disableScrollEnabled());
    post("disableScroll", Value::array({ false }));
    // Five messages give two calls. The repeated true, the empty arguments and the null must not
    // reach the presenter, and the starting value of false is not sent either.
    EXPECT_EQ(presenter->scrollChanges, (std::vector<bool> { true, false }));
    EXPECT_TRUE(takeAnswers().empty());
}

TEST_F(KeyboardTest, CloseEndsEditingAndShowOnlyLogs)
{
    // Has to exist before show is posted in order to catch its message.
    LogCapture log;
    post("close");
    EXPECT_EQ(presenter->endEditingCalls, 1);
    post("show");
    EXPECT_TRUE(log.contains("Showing keyboard not supported in iOS due to platform limitations."));
    EXPECT_TRUE(takeAnswers().empty());
    // The fake counts endEditing without reporting an editing change, so no hide script may
    // appear, and show must not pretend to the page that a keyboard came up.
    EXPECT_TRUE(takeScripts().empty());
}

} // namespace
} // namespace tsr::testing
