// When an ending application's page counts as settled.

#include "host/TSRPageSettler.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace tsr::testing {
namespace {

using namespace std::chrono_literals;

// The page and the clock, moved by hand.
struct Scene {
    // Moves only when a test adds to it, so quiet periods pass without sleeping.
    TSRPageSettler::Clock::time_point now {};
    // A running count. The settler can tell that the page did something by comparing two readings,
    // without knowing what it was.
    std::uint64_t activity = 0;
    std::size_t pendingWork = 0;
    std::deque<std::function<void()>> roundTrips;

    // The callbacks capture this scene, so it must outlive the settler and stay in place. Without
    // a page the round trip callback is left empty, which tells the settler there is nobody to
    // ask.
    TSRPageSettler make(bool withPage = true)
    {
        TSRPageSettler::Watch watch;
        watch.activity = [this] { return activity; };
        watch.pendingWork = [this] { return pendingWork; };
        watch.now = [this] { return now; };
        if (withPage)
            watch.roundTrip = [this](std::function<void()> done) { roundTrips.push_back(std::move(done)); };
        return TSRPageSettler(std::move(watch));
    }
    // The page answers the oldest round trip.
    void answer()
    {
        ASSERT_FALSE(roundTrips.empty());
        // Taken off the queue before it runs, so the queue is already correct if the callback asks
        // for another round trip.
        auto done = std::move(roundTrips.front());
        roundTrips.pop_front();
        done();
    }
};

TEST(PageSettlerTest, SettlesOnlyAfterAQuietRoundTrip)
{
    using Step = std::function<void(Scene&)>;
    const Step wait = [](Scene& s) { s.now += TSRPageSettler::kQuietPeriod; };
    const Step answer = [](Scene& s) { s.answer(); };
    const Step pageSends = [](Scene& s) { ++s.activity; };
    const Step work = [](Scene& s) { s.pendingWork = 1; };
    const Step workDone = [](Scene& s) { s.pendingWork = 0; };

    struct Case {
        const char* name;
        // Each step is followed by a question; the last answer is the one checked.
        std::vector<Step> steps;
        bool settled;
    };
    // In the page-sent case the first round trip leaves at activity 0 and returns at activity 1,
    // so its answer does not count. The next question sends another, which leaves and returns at 1
    // and is accepted. Waiting before or after the answer makes no difference, as the quiet time
    // does not start with the answer.
    const std::vector<Case> cases {
        { "nothing asked of the page yet", {}, false },
        { "quiet, but the round trip is unanswered", { wait }, false },
        { "answered, but not quiet for long enough", { answer }, false },
        { "answered and quiet", { answer, wait }, true },
        { "quiet long enough before the answer", { wait, answer }, true },
        { "the page sent something while the round trip travelled", { pageSends, answer, wait }, false },
        { "then a second round trip finds it quiet", { pageSends, answer, answer, wait }, true },
        { "background work keeps it busy", { work, answer, wait }, false },
        { "no round trip leaves while work is pending", { work, wait, wait }, false },
        // The round trip that left before the work does not count; the next one does.
        { "work done, then a quiet round trip", { work, wait, workDone, answer, wait }, false },
        { "work done, then a round trip after it", { work, wait, workDone, answer, answer, wait }, true },
        { "activity after settling starts over", { answer, wait, pageSends }, false },
    };
    for (const auto& c : cases) {
        Scene scene;
        TSRPageSettler settler = scene.make();
        // This first question sends the first round trip; without it a case that begins with an
        // answer would find the queue empty.
        bool settled = settler.settled();
        for (const auto& step : c.steps) {
            step(scene);
            // Asking is also what moves the settler on: a new round trip leaves only when it is
            // asked, so every step needs its question.
            settled = settler.settled();
        }
        EXPECT_EQ(settled, c.settled) << c.name;
    }
}

TEST(PageSettlerTest, OneRoundTripAtATime)
{
    Scene scene;
    TSRPageSettler settler = scene.make();
    for (int i = 0; i < 5; ++i)
        settler.settled();
    EXPECT_EQ(scene.roundTrips.size(), 1u);
    scene.answer();
    settler.settled();
    // The answer emptied the queue, so the one entry here is a new round trip sent by the last
    // question.
    EXPECT_EQ(scene.roundTrips.size(), 1u);
}

TEST(PageSettlerTest, WithoutAPageOnlyWorkAndQuietCount)
{
    Scene scene;
    TSRPageSettler settler = scene.make(false);
    EXPECT_FALSE(settler.settled());
    // Exactly the quiet period is enough; the settler does not need more than that.
    scene.now += TSRPageSettler::kQuietPeriod;
    EXPECT_TRUE(settler.settled());
    // Settled is not a final state: work that appears later takes it back.
    scene.pendingWork = 2;
    EXPECT_FALSE(settler.settled());
}

TEST(PageSettlerTest, AnAnswerAfterTheSettlerWentIsHarmless)
{
    Scene scene;
    {
        TSRPageSettler settler = scene.make();
        settler.settled();
    }
    ASSERT_EQ(scene.roundTrips.size(), 1u);
    // The callback held by the scene runs after its settler is destroyed, so it must not depend on
    // the settler's own memory.
    scene.answer();
}

} // namespace
} // namespace tsr::testing
