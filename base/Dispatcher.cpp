#include "base/Dispatcher.h"

#include "base/Log.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <glib.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tsr {

namespace {

std::atomic<Dispatcher*> g_sharedDispatcher { nullptr };

// Work runs inside GLib callbacks and on pool threads; an exception must not escape into
// either, so it is logged and dropped here.
void runGuarded(const Dispatcher::Work& work, const char* where)
{
    try {
        work();
    } catch (const std::exception& error) {
        logf("Uncaught exception in {} work: {}", where, error.what());
    } catch (...) {
        logf("Uncaught exception in {} work", where);
    }
}

} // namespace

Dispatcher& Dispatcher::shared()
{
    if (auto* dispatcher = g_sharedDispatcher.load(std::memory_order_acquire))
        return *dispatcher;
    // Nobody installed one. The fallback's main queue is the process's default main context,
    // and its main thread the process's first thread, whichever thread asks first; it says
    // so once, since a program that meant to install its own has a fault to find.
    static GLibDispatcher fallback(GLibDispatcher::ProcessMainThread {});
    Dispatcher* expected = nullptr;
    if (g_sharedDispatcher.compare_exchange_strong(expected, &fallback, std::memory_order_acq_rel))
        logLine("No dispatcher was installed: main-queue work runs on the default main context of the process's first thread");
    return *g_sharedDispatcher.load(std::memory_order_acquire);
}

void Dispatcher::setShared(Dispatcher* dispatcher)
{
    g_sharedDispatcher.store(dispatcher, std::memory_order_release);
}

// Shared between the dispatcher and every GLib source it attached, so a source that fires
// while (or after) the dispatcher goes away still finds valid state and sees `stopping`.
struct MainState {
    std::mutex mutex;
    std::deque<Dispatcher::Work> queue;
    GSource* queueSource = nullptr;
    std::unordered_set<GSource*> timers;
    bool stopping = false;
};

namespace {

struct MainQueueSourceData {
    std::shared_ptr<MainState> state;
};

struct TimerSourceData {
    std::shared_ptr<MainState> state;
    Dispatcher::Work work;
};

gboolean runMainQueue(gpointer userData)
{
    auto state = static_cast<MainQueueSourceData*>(userData)->state;
    std::size_t count = 0;
    {
        std::lock_guard lock(state->mutex);
        if (state->queueSource) {
            g_source_unref(state->queueSource);
            state->queueSource = nullptr;
        }
        count = state->queue.size();
    }
    // Items are taken from the front one at a time, so even a work item that spins the main
    // loop itself cannot make later items overtake earlier ones. Items queued from now on
    // belong to the next source.
    for (std::size_t i = 0; i < count; ++i) {
        Dispatcher::Work work;
        {
            std::lock_guard lock(state->mutex);
            if (state->stopping || state->queue.empty())
                break;
            work = std::move(state->queue.front());
            state->queue.pop_front();
        }
        runGuarded(work, "main-queue");
    }
    return G_SOURCE_REMOVE;
}

gboolean runTimer(gpointer userData)
{
    auto* data = static_cast<TimerSourceData*>(userData);
    auto state = data->state;
    GSource* source = g_main_current_source();
    {
        std::lock_guard lock(state->mutex);
        if (state->stopping || !state->timers.erase(source))
            return G_SOURCE_REMOVE;
    }
    g_source_unref(source);
    auto work = std::move(data->work);
    runGuarded(work, "delayed main-queue");
    return G_SOURCE_REMOVE;
}

gboolean keepRunning(gpointer)
{
    return G_SOURCE_CONTINUE;
}

} // namespace

struct GLibDispatcher::Impl {
    GMainContext* context = nullptr;
    std::thread::id mainThread;
    // Set for the fallback, whose main thread is the process's first one (not the caller).
    bool processMainThread = false;
    std::shared_ptr<MainState> main = std::make_shared<MainState>();

    std::mutex poolMutex;
    std::condition_variable poolCondition;
    std::deque<Work> poolQueue;
    std::size_t poolRunning = 0;
    std::vector<std::thread> workers;
    bool poolStopping = false;

    void workerLoop()
    {
        for (;;) {
            Work work;
            {
                std::unique_lock lock(poolMutex);
                poolCondition.wait(lock, [this] { return poolStopping || !poolQueue.empty(); });
                if (poolStopping)
                    return;
                work = std::move(poolQueue.front());
                poolQueue.pop_front();
                ++poolRunning;
            }
            runGuarded(work, "background");
            // The work's captures go before it counts as done.
            work = nullptr;
            std::lock_guard lock(poolMutex);
            --poolRunning;
        }
    }
};

GLibDispatcher::GLibDispatcher()
    : m_impl(std::make_unique<Impl>())
{
    m_impl->context = g_main_context_ref_thread_default();
    m_impl->mainThread = std::this_thread::get_id();
    startWorkers();
}

GLibDispatcher::GLibDispatcher(ProcessMainThread)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->context = g_main_context_ref(g_main_context_default());
    m_impl->processMainThread = true;
    startWorkers();
}

void GLibDispatcher::startWorkers()
{
    const unsigned count = std::max(2u, std::thread::hardware_concurrency());
    m_impl->workers.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        m_impl->workers.emplace_back([impl = m_impl.get()] { impl->workerLoop(); });
}

GLibDispatcher::~GLibDispatcher()
{
    Dispatcher* self = this;
    g_sharedDispatcher.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);

    // Background work already running finishes (it may still post to the main queue, which
    // is cleared below); work that has not started is dropped.
    std::deque<Work> droppedBackground;
    {
        std::lock_guard lock(m_impl->poolMutex);
        m_impl->poolStopping = true;
        droppedBackground.swap(m_impl->poolQueue);
    }
    m_impl->poolCondition.notify_all();
    for (auto& worker : m_impl->workers) {
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }

    std::deque<Work> droppedMain;
    GSource* queueSource = nullptr;
    std::unordered_set<GSource*> timers;
    {
        auto& main = *m_impl->main;
        std::lock_guard lock(main.mutex);
        main.stopping = true;
        droppedMain.swap(main.queue);
        queueSource = std::exchange(main.queueSource, nullptr);
        timers.swap(main.timers);
    }
    if (queueSource) {
        g_source_destroy(queueSource);
        g_source_unref(queueSource);
    }
    for (GSource* timer : timers) {
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    g_main_context_unref(m_impl->context);
}

void GLibDispatcher::dispatchMain(Work work)
{
    auto& main = *m_impl->main;
    std::lock_guard lock(main.mutex);
    if (main.stopping)
        return;
    main.queue.push_back(std::move(work));
    if (main.queueSource)
        return;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runMainQueue, new MainQueueSourceData { m_impl->main },
        [](gpointer data) { delete static_cast<MainQueueSourceData*>(data); });
    g_source_attach(source, m_impl->context);
    main.queueSource = source; // keeps the reference from g_idle_source_new
}

void GLibDispatcher::dispatchMainAfter(std::chrono::milliseconds delay, Work work)
{
    auto& main = *m_impl->main;
    const auto interval = static_cast<guint>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, G_MAXUINT));
    std::lock_guard lock(main.mutex);
    if (main.stopping)
        return;
    GSource* source = g_timeout_source_new(interval);
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runTimer, new TimerSourceData { m_impl->main, std::move(work) },
        [](gpointer data) { delete static_cast<TimerSourceData*>(data); });
    main.timers.insert(source); // keeps the reference from g_timeout_source_new
    g_source_attach(source, m_impl->context);
}

void GLibDispatcher::dispatchBackground(Work work)
{
    {
        std::lock_guard lock(m_impl->poolMutex);
        if (m_impl->poolStopping)
            return;
        m_impl->poolQueue.push_back(std::move(work));
    }
    m_impl->poolCondition.notify_one();
}

std::size_t GLibDispatcher::pendingWork() const
{
    std::size_t count = 0;
    {
        std::lock_guard lock(m_impl->main->mutex);
        count += m_impl->main->queue.size();
    }
    std::lock_guard lock(m_impl->poolMutex);
    return count + m_impl->poolQueue.size() + m_impl->poolRunning;
}

bool GLibDispatcher::isMainThread() const
{
    if (m_impl->processMainThread)
        return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
    return std::this_thread::get_id() == m_impl->mainThread;
}

bool GLibDispatcher::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A short repeating wake-up lets the predicate see changes made by other threads and
    // bounds how far a blocking iteration can overshoot the deadline.
    GSource* wake = g_timeout_source_new(5);
    g_source_set_callback(wake, keepRunning, nullptr, nullptr);
    g_source_attach(wake, m_impl->context);
    bool result = done();
    while (!result && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(m_impl->context, TRUE);
        result = done();
    }
    g_source_destroy(wake);
    g_source_unref(wake);
    return result;
}

void GLibDispatcher::runFor(std::chrono::milliseconds time)
{
    runUntil([] { return false; }, time);
}

void GLibDispatcher::drain()
{
    // Bounded so that work which keeps re-posting itself cannot hold the caller forever.
    for (int i = 0; i < 100000 && g_main_context_iteration(m_impl->context, FALSE); ++i) {
    }
}

} // namespace tsr
