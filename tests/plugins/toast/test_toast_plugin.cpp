// The toast plugin against a fake presenter on a clock the test moves: its answers, its
// events and their times, taps, "hide", and toasts that replace each other.
#include "../window-services/WindowServicesTestSupport.h"

#include "plugins/toast/Toast.h"

#include <gtest/gtest.h>

namespace tsr::testing {
namespace {

using namespace std::chrono_literals;

// Only records what the plugin asks for. It draws nothing, keeps no time and reports no taps by
// itself, so each event in these tests comes from the plugin's own timing or from a test calling
// the delegate.
class FakeToastPresenter final : public ToastPresenter {
public:
    void setDelegate(ToastPresenterDelegate* delegate) override { this->delegate = delegate; }
    // Keeps a copy of the toast, so a test can check it after the plugin has dropped its own.
    void show(ToastId id, const Toast& toast) override { shown.push_back({ id, toast }); }
    void fadeOut(ToastId id) override { fadedOut.push_back(id); }

    struct Shown {
        ToastId id;
        Toast toast;
    };
    // Not owned. Null until setDelegate is called; tests send taps through it.
    ToastPresenterDelegate* delegate = nullptr;
    std::vector<Shown> shown;
    std::vector<ToastId> fadedOut;
};

class ToastPluginTest : public PluginFixture {
protected:
    // The presenter is provided before plugin() asks for the instance, so the plugin can find it
    // from the start and set itself as delegate before a test taps.
    void SetUp() override
    {
        presenter = std::make_shared<FakeToastPresenter>();
        start<tsr::Toast>("Toast", "Toast");
        host->mutablePresenters().provide<ToastPresenter>([this](const TSRPresenterContext&) { return presenter; });
        plugin();
    }

    // Returns the callback id, made of the service name and a counter ("Toast1", "Toast2"), by
    // which a test tells the answers of several toasts apart.
    std::string show(Value options) { return post("show", Value::array({ std::move(options) })); }

    // The duration is a Value because it may be a name or a number of milliseconds. Tests add
    // data, addPixelsY and styling themselves where they matter.
    static Value options(const std::string& message, Value duration, const std::string& position = "bottom")
    {
        Value value = Value::object();
        value["message"] = message;
        value["duration"] = std::move(duration);
        value["position"] = position;
        return value;
    }

    std::shared_ptr<FakeToastPresenter> presenter;
};

TEST_F(ToastPluginTest, AnInvalidPositionIsRefusedAndNothingShows)
{
    // Positions are matched by exact case, so "Top" is refused although "top" is valid. A missing
    // position, below, is an error too.
    for (const char* position : { "Top", "middle", "" }) {
        const std::string id = show(options("never", "short", position));
        const auto answers = takeAnswers();
        ASSERT_EQ(answers.size(), 1u) << position;
        EXPECT_EQ(answers[0].callbackId, id);
        EXPECT_EQ(answers[0].status, TSRCommandStatus_ERROR);
        EXPECT_EQ(answers[0].message, "invalid position. valid options are 'top', 'center' and 'bottom'");
    }
    Value noPosition = Value::object();
    noPosition["message"] = "x";
    show(noPosition);
    EXPECT_EQ(takeAnswers().at(0).status, TSRCommandStatus_ERROR);
    EXPECT_TRUE(presenter->shown.empty());
}

// One callback gets two answers: an empty OK at once, which keeps the callback, and the "hide"
// event later, which releases it.
TEST_F(ToastPluginTest, ATimedToastSaysHideAfterItsFadeInAndDuration)
{
    Value toast = options("Saved", 2500, "top");
    toast["data"] = Value::parse(R"({"n":1})");
    toast["addPixelsY"] = -40;
    toast["styling"] = Value::parse(R"({"textSize":20})");
    const std::string id = show(toast);
    auto answers = takeAnswers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, TSRCommandStatus_OK);
    EXPECT_TRUE(answers[0].message.is_null());
    EXPECT_TRUE(answers[0].keepCallback);
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->shown[0].toast.message, "Saved");
    EXPECT_EQ(presenter->shown[0].toast.position, toast::ToastPosition::Top);
    EXPECT_EQ(presenter->shown[0].toast.addPixelsY, -40);
    EXPECT_EQ(presenter->shown[0].toast.style.textSize, 20);

    // The event is due at 300 + 2500 = 2800 ms. The clock stops at 2799 to show that nothing comes
    // early, then moves the last millisecond.
    advance(300ms + 2500ms - 1ms);
    EXPECT_TRUE(takeAnswers().empty());
    EXPECT_TRUE(presenter->fadedOut.empty());
    advance(1ms);
    answers = takeAnswers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].callbackId, id);
    EXPECT_EQ(answers[0].status, TSRCommandStatus_OK);
    EXPECT_FALSE(answers[0].keepCallback);
    // The page's data comes back unchanged, next to the message.
    EXPECT_EQ(answers[0].message, Value::parse(R"({"event":"hide","message":"Saved","data":{"n":1}})"));
    EXPECT_EQ(presenter->fadedOut, std::vector<ToastPresenter::ToastId> { presenter->shown[0].id });
}

TEST_F(ToastPluginTest, ATapSaysTouchAndTheTimerSaysNothingMore)
{
    const std::string id = show(options("Tap me", "short", "center"));
    // Drops the immediate OK, so that the next answers hold the event alone.
    takeAnswers();
    advance(500ms);
    presenter->delegate->toastTapped(presenter->shown[0].id);
    auto answers = takeAnswers();
    ASSERT_EQ(answers.size(), 1u);
    // No data was given, so the event has no "data" key at all, not a null one.
    EXPECT_EQ(answers[0].message, Value::parse(R"({"event":"touch","message":"Tap me"})"));
    EXPECT_EQ(presenter->fadedOut.size(), 1u);
    // A second tap (while it fades) and the end of its time send nothing.
    presenter->delegate->toastTapped(presenter->shown[0].id);
    // "short" is 2000 ms, so the hide would have been due at 2300; the clock goes from 500 to 5500
    // and passes it.
    advance(5s);
    EXPECT_TRUE(takeAnswers().empty());
}

// The two timers overlap: the first toast, shown at 0, is due at 300 + 1500 = 1800 ms; the second,
// shown at 200, at 200 + 300 + 600 = 1100. The newer toast therefore reports first, and each event
// must carry its own id and data.
TEST_F(ToastPluginTest, AReplacedToastKeepsItsOwnHideAndTheNewOneHearsOnlyItsOwn)
{
    Value first = options("First", 1500);
    first["data"] = "a";
    const std::string firstId = show(first);
    advance(200ms);
    Value second = options("Second", 600);
    second["data"] = "b";
    const std::string secondId = show(second);
    takeAnswers();
    // The first fades out at once.
    ASSERT_EQ(presenter->shown.size(), 2u);
    EXPECT_EQ(presenter->fadedOut, std::vector<ToastPresenter::ToastId> { presenter->shown[0].id });

    // The second's time: 300 + 600 after it was shown.
    advance(900ms);
    auto answers = takeAnswers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].callbackId, secondId);
    EXPECT_EQ(answers[0].message, Value::parse(R"({"event":"hide","message":"Second","data":"b"})"));

    // The first's own time: 300 + 1500 after it was shown.
    advance(1800ms - 200ms - 900ms - 1ms);
    // The clock is at 200 + 900 + 699 = 1799 ms, one short of the first toast's time.
    EXPECT_TRUE(takeAnswers().empty());
    advance(1ms);
    answers = takeAnswers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].callbackId, firstId);
    EXPECT_EQ(answers[0].message, Value::parse(R"({"event":"hide","message":"First","data":"a"})"));

    // Neither toast reports a second time.
    advance(10s);
    EXPECT_TRUE(takeAnswers().empty());
}

TEST_F(ToastPluginTest, HideFadesTheToastOutButItsHideComesAtItsTime)
{
    // With no toast showing, "hide" is still answered OK, and the presenter is not asked to fade
    // anything.
    const std::string none = post("hide");
    auto answers = takeAnswers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].callbackId, none);
    EXPECT_EQ(answers[0].status, TSRCommandStatus_OK);
    EXPECT_TRUE(presenter->fadedOut.empty());

    const std::string id = show(options("Going", 1000));
    takeAnswers();
    post("hide");
    // This single answer belongs to the "hide" command; the toast's own event is still to come.
    EXPECT_EQ(takeAnswers().size(), 1u);
    EXPECT_EQ(presenter->fadedOut.size(), 1u);
    // Due at 300 + 1000 = 1300 ms, as if "hide" had not been called: fading early does not shorten
    // the time.
    advance(1299ms);
    EXPECT_TRUE(takeAnswers().empty());
    advance(1ms);
    answers = takeAnswers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].callbackId, id);
    EXPECT_EQ(answers[0].message["event"], "hide");
}

// The position is valid, so the missing message is what decides. Unlike a bad position it is
// answered OK, but without keeping the callback, since no event will follow.
TEST_F(ToastPluginTest, WithoutAMessageNothingShowsAndTheCallbackIsLetGo)
{
    Value noMessage = Value::object();
    noMessage["position"] = "top";
    show(noMessage);
    auto answers = takeAnswers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, TSRCommandStatus_OK);
    EXPECT_FALSE(answers[0].keepCallback);
    EXPECT_TRUE(presenter->shown.empty());
    advance(10s);
    EXPECT_TRUE(takeAnswers().empty());
}

// Built on PluginFixture directly, as ToastPluginTest would provide a presenter.
class ToastWithoutPresenterTest : public PluginFixture { };

TEST_F(ToastWithoutPresenterTest, ToastsAreStillTimed)
{
    start<tsr::Toast>("Toast", "Toast");
    Value toast = Value::object();
    toast["message"] = "m";
    toast["position"] = "top";
    toast["duration"] = 100;
    const std::string id = post("show", Value::array({ toast }));
    EXPECT_EQ(takeAnswers().size(), 1u);
    // The fade-in counts even with nothing to draw: 300 + 100 = 400 ms.
    advance(399ms);
    EXPECT_TRUE(takeAnswers().empty());
    advance(1ms);
    const auto answers = takeAnswers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].callbackId, id);
    EXPECT_EQ(answers[0].message["event"], "hide");
}

} // namespace
} // namespace tsr::testing
