#pragma once

#include <functional>
#include <future>
#include <glib.h>
#include <thread>

namespace tsr::testing {

// A GLib main loop on a thread of its own, for the mock desktop services of an end-to-end
// test: they are made, used and destroyed on it through run().
class BusThread {
public:
    BusThread()
    {
        std::promise<void> ready;
        auto started = ready.get_future();
        m_thread = std::thread([this, &ready] {
            m_context = g_main_context_new();
            g_main_context_push_thread_default(m_context);
            m_loop = g_main_loop_new(m_context, FALSE);
            ready.set_value();
            g_main_loop_run(m_loop);
            // Let whatever the services left behind finish before the context goes.
            while (g_main_context_iteration(m_context, FALSE)) { }
            g_main_context_pop_thread_default(m_context);
            g_main_loop_unref(m_loop);
            g_main_context_unref(m_context);
        });
        started.wait();
    }
    ~BusThread()
    {
        run([this] { g_main_loop_quit(m_loop); });
        m_thread.join();
    }
    BusThread(const BusThread&) = delete;
    BusThread& operator=(const BusThread&) = delete;

    // Runs the work on the thread and waits for it.
    void run(std::function<void()> work)
    {
        std::packaged_task<void()> task(std::move(work));
        auto done = task.get_future();
        g_main_context_invoke_full(
            m_context, G_PRIORITY_DEFAULT,
            [](gpointer data) {
                (*static_cast<std::packaged_task<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            &task, nullptr);
        done.get();
    }

private:
    std::thread m_thread;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
};

} // namespace tsr::testing
