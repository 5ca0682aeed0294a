/*
 * Checks the GLib dispatcher: the order and thread of main work, background and delayed work,
 * waiting with a time limit, and teardown; the last two tests cover the shared instance. The test
 * thread acts as the main thread, so posted main work runs only while the test spins the loop with
 * runUntil, drain or runFor. Time limits turn work that does not arrive into a failed test instead
 * of an endless wait.
 */
#include "base/Dispatcher.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace tsr {
namespace {

TEST(GLibDispatcher, MainWorkRunsOnMainThreadInFifoOrderFromManyThreads)
{
    GLibDispatcher dispatcher;
    constexpr int threads = 4, perThread = 2000;
    std::vector<std::vector<int>> seen(threads);
    std::atomic<int> total { 0 };
    std::atomic<bool> offMain { false };
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                dispatcher.dispatchMain([&, t, i] {
                    if (!dispatcher.isMainThread())
                        offMain = true;
                    // This needs no lock as long as the tasks all run on the main thread, which
                    // offMain checks.
                    seen[t].push_back(i);
                    ++total;
                });
        });
    for (auto& poster : posters)
        poster.join();
    // The posters have ended by now, so all 8000 tasks are queued before the loop first runs.
    ASSERT_TRUE(dispatcher.runUntil([&] { return total == threads * perThread; }, 10s));
    EXPECT_FALSE(offMain);
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), std::size_t(perThread));
        for (int i = 0; i < perThread; ++i)
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST(GLibDispatcher, GlobalOrderIsPostingOrder)
{
    GLibDispatcher dispatcher;
    std::vector<int> order;
    // Work posted from inside main work goes behind what is already queued, even when the
    // inner work spins the loop itself.
    dispatcher.dispatchMain([&] {
        order.push_back(1);
        // 2 and 3 are already queued when the loop starts, so this goes behind them. The drain
        // that follows spins the loop from inside the first task, and the order must still be 1,
        // 2, 3, 4.
        dispatcher.dispatchMain([&] { order.push_back(4); });
        dispatcher.drain();
    });
    dispatcher.dispatchMain([&] { order.push_back(2); });
    dispatcher.dispatchMain([&] { order.push_back(3); });
    ASSERT_TRUE(dispatcher.runUntil([&] { return order.size() == 4; }, 5s));
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3, 4 }));
}

TEST(GLibDispatcher, MainWorkWaitsForTheLoop)
{
    GLibDispatcher dispatcher;
    bool ran = false;
    dispatcher.dispatchMain([&] { ran = true; });
    // Posting from the main thread itself must not run the work at once.
    EXPECT_FALSE(ran);
    dispatcher.drain();
    EXPECT_TRUE(ran);
}

TEST(GLibDispatcher, BackgroundWorkRunsOffMainInParallel)
{
    GLibDispatcher dispatcher;
    EXPECT_TRUE(dispatcher.isMainThread());
    std::atomic<int> done { 0 };
    std::atomic<bool> onMain { false };
    std::mutex mutex;
    std::set<std::thread::id> ids;
    // Two tasks that each wait for the other can only finish on two threads at once.
    std::atomic<int> arrived { 0 };
    for (int i = 0; i < 2; ++i)
        dispatcher.dispatchBackground([&] {
            if (dispatcher.isMainThread())
                onMain = true;
            {
                std::lock_guard lock(mutex);
                ids.insert(std::this_thread::get_id());
            }
            ++arrived;
            // With a single worker the first task would give up after 5 seconds and both would
            // record the same thread id, so the test would fail on ids rather than hang.
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while (arrived < 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            dispatcher.dispatchMain([&] { ++done; });
        });
    ASSERT_TRUE(dispatcher.runUntil([&] { return done == 2; }, 10s));
    EXPECT_FALSE(onMain);
    EXPECT_EQ(arrived.load(), 2);
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
}

TEST(GLibDispatcher, DelayedWorkRunsAfterItsDelayInDeadlineOrder)
{
    GLibDispatcher dispatcher;
    std::vector<int> order;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration firstAt {};
    // Posted out of order on purpose: delays of 120, 40 and 80 ms must run as 40, 80, 120, after
    // the work without a delay.
    dispatcher.dispatchMainAfter(120ms, [&] { order.push_back(3); });
    dispatcher.dispatchMainAfter(40ms, [&] {
        firstAt = std::chrono::steady_clock::now() - start;
        order.push_back(1);
    });
    dispatcher.dispatchMainAfter(80ms, [&] { order.push_back(2); });
    dispatcher.dispatchMain([&] { order.push_back(0); });
    ASSERT_TRUE(dispatcher.runUntil([&] { return order.size() == 4; }, 5s));
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 3 }));
    // Only the lower bound is checked, as a busy machine may run the work later.
    EXPECT_GE(firstAt, 40ms);
}

TEST(GLibDispatcher, RunUntilTimesOutAndReportsThePredicate)
{
    GLibDispatcher dispatcher;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(dispatcher.runUntil([] { return false; }, 50ms));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 50ms);
    EXPECT_LT(elapsed, 2s);

    // A flag set by another thread is noticed without any main work being posted.
    std::atomic<bool> flag { false };
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        flag = true;
    });
    EXPECT_TRUE(dispatcher.runUntil([&] { return flag.load(); }, 5s));
    setter.join();
}

TEST(GLibDispatcher, DestructionWithWorkStillQueuedIsSafe)
{
    // Declared outside the block so that it outlives the dispatcher whose tasks refer to it.
    std::atomic<int> ran { 0 };
    {
        GLibDispatcher dispatcher;
        for (int i = 0; i < 100; ++i)
            dispatcher.dispatchMain([&] { ++ran; });
        dispatcher.dispatchMainAfter(10ms, [&] { ++ran; });
        for (int i = 0; i < 100; ++i)
            dispatcher.dispatchBackground([&] { std::this_thread::sleep_for(1ms); });
    }
    // Nothing left behind fires into the destroyed dispatcher.
    GLibDispatcher next;
    // 50 ms is well past the 10 ms delay above, so a timer left over would have time to fire.
    next.runFor(50ms);
    EXPECT_EQ(ran.load(), 0);
}

TEST(GLibDispatcher, WorkThatThrowsDoesNotStopTheQueue)
{
    GLibDispatcher dispatcher;
    bool after = false;
    // The exception has to end with this task so that the next one still runs.
    dispatcher.dispatchMain([] { throw std::runtime_error("boom"); });
    dispatcher.dispatchMain([&] { after = true; });
    EXPECT_TRUE(dispatcher.runUntil([&] { return after; }, 5s));
}

TEST(Dispatcher, SharedIsSettableAndFallsBackToALibraryInstance)
{
    GLibDispatcher mine;
    Dispatcher::setShared(&mine);
    EXPECT_EQ(&Dispatcher::shared(), &mine);
    Dispatcher::setShared(nullptr);
    Dispatcher& fallback = Dispatcher::shared();
    EXPECT_NE(&fallback, &mine);
    // Asked a second time to show that the fallback is one lasting instance and not a new one per
    // call.
    EXPECT_EQ(&Dispatcher::shared(), &fallback);
    EXPECT_TRUE(fallback.isMainThread());
    Dispatcher::setShared(nullptr);
}

TEST(Dispatcher, DestroyingTheSharedDispatcherUnsetsIt)
{
    {
        GLibDispatcher scoped;
        Dispatcher::setShared(&scoped);
    }
    // The cast reads the object, so shared must by now refer to a live dispatcher and no longer to
    // scoped.
    EXPECT_NE(dynamic_cast<GLibDispatcher*>(&Dispatcher::shared()), nullptr);
    Dispatcher::setShared(nullptr);
}

} // namespace
} // namespace tsr
