/*
 * Keeps posted work in one list, each entry with a due time on a simulated clock, and runs it on
 * the thread that calls runPending or advance. The mutex guards the list.
 */
#include "platform/testing/ManualDispatcher.h"

#include <algorithm>

namespace tsr::testing {

ManualDispatcher::ManualDispatcher()
    : m_mainThread(std::this_thread::get_id())
{
    Dispatcher::setShared(this);
}

// Asking for the shared dispatcher would create the process's fallback one, so the slot is
// simply emptied again.
ManualDispatcher::~ManualDispatcher() { Dispatcher::setShared(nullptr); }

void ManualDispatcher::dispatchMain(Work work) { dispatchMainAfter(std::chrono::milliseconds(0), std::move(work)); }

void ManualDispatcher::dispatchMainAfter(std::chrono::milliseconds delay, Work work)
{
    std::lock_guard lock(m_mutex);
    m_entries.push_back({ m_now + delay, m_order++, std::move(work) });
}

std::size_t ManualDispatcher::scheduledCount() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

std::size_t ManualDispatcher::runPending()
{
    std::size_t ran = 0;
    while (true) {
        Work next;
        {
            std::lock_guard lock(m_mutex);
            auto due = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
                // Entries due at the same time run in the order they were posted.
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (due == m_entries.end() || due->due > m_now)
                return ran;
            next = std::move(due->work);
            m_entries.erase(due);
        }
        // Runs with the mutex released, because the work may dispatch more work, which locks it
        // again.
        next();
        ++ran;
    }
}

void ManualDispatcher::advance(std::chrono::milliseconds time)
{
    const auto end = m_now + time;
    while (true) {
        runPending();
        std::chrono::milliseconds nextDue = end;
        {
            std::lock_guard lock(m_mutex);
            for (const auto& entry : m_entries)
                nextDue = std::min(nextDue, entry.due);
        }
        if (nextDue >= end)
            break;
        // Stops at each due time on the way. With entries at 10 and 30 ms, advance(20) from 0 runs
        // the first with now() at 10, then ends at 20.
        m_now = std::max(m_now, nextDue);
    }
    m_now = end;
    runPending();
}

} // namespace tsr::testing
