/*
 * Logs the milliseconds between a start and a stop with the same name, ignoring case. Running
 * timers live in one shared map, and a mutex guards each access to it.
 */
#include "core/TSRTimer.h"

#include "base/Log.h"
#include "core/TSRPreferences.h"

namespace tsr {

TSRTimer& TSRTimer::shared()
{
    static TSRTimer timer;
    return timer;
}

void TSRTimer::start(const std::string& name)
{
    auto& timer = shared();
    std::lock_guard lock(timer.m_mutex);
    // Starting "Load" while "load" runs keeps the first entry, with its name and start time.
    auto [it, inserted] = timer.m_items.try_emplace(toLower(name), Item { name, std::chrono::steady_clock::now() });
    if (!inserted)
        logf("Timer called '{}' already exists.", name);
}

void TSRTimer::stop(const std::string& name)
{
    auto& timer = shared();
    std::lock_guard lock(timer.m_mutex);
    auto it = timer.m_items.find(toLower(name));
    if (it == timer.m_items.end()) {
        logf("Timer called '{}' does not exist.", name);
        return;
    }
    std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - it->second.started;
    logf("[TSRTimer][{}] {:f}ms", it->second.name, elapsed.count());
    // Erased last, because the log line above still reads the entry.
    timer.m_items.erase(it);
}

void TSRTimer::clearAll()
{
    auto& timer = shared();
    std::lock_guard lock(timer.m_mutex);
    timer.m_items.clear();
}

} // namespace tsr
