#pragma once

#include "base/Dispatcher.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace tsr::testing {

// A dispatcher on a clock the test moves: main-queue work runs only when the test pumps it,
// delayed work when the clock has passed its time. Background work runs on the main queue
// too, so tests are deterministic. Installs itself as the shared dispatcher while it lives.
class ManualDispatcher final : public Dispatcher {
public:
    ManualDispatcher();
    ~ManualDispatcher() override;

    void dispatchMain(Work work) override;
    void dispatchMainAfter(std::chrono::milliseconds delay, Work work) override;
    void dispatchBackground(Work work) override { dispatchMain(std::move(work)); }
    bool isMainThread() const override { return std::this_thread::get_id() == m_mainThread; }

    // Runs everything due now, including work that running work posts; returns how many ran.
    std::size_t runPending();
    // Moves the clock forward, running work as its time comes.
    void advance(std::chrono::milliseconds time);
    std::chrono::milliseconds now() const { return m_now; }
    std::size_t scheduledCount() const;

private:
    struct Entry {
        std::chrono::milliseconds due;
        std::uint64_t order;
        Work work;
    };

    std::thread::id m_mainThread;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::chrono::milliseconds m_now { 0 };
    std::uint64_t m_order = 0;
};

} // namespace tsr::testing
