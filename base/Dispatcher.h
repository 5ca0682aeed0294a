#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace tsr {

// Where work runs. The main queue is the main thread's event loop: work posted there runs
// later, on the main thread, in the order it was posted. The global queue is a pool of
// background threads.
class Dispatcher {
public:
    using Work = std::function<void()>;
    virtual ~Dispatcher() = default;

    virtual void dispatchMain(Work work) = 0;
    virtual void dispatchMainAfter(std::chrono::milliseconds delay, Work work) = 0;
    virtual void dispatchBackground(Work work) = 0;
    virtual bool isMainThread() const = 0;
    // Work posted to the main queue that has not run yet, and background work waiting or
    // running (delayed main-queue work is not counted). A dispatcher that cannot tell says 0.
    virtual std::size_t pendingWork() const { return 0; }

    // The process's dispatcher. Set once at start-up (the host or a test fixture). Without
    // one, a fallback runs the main queue on the process's first thread (logged once).
    static Dispatcher& shared();
    static void setShared(Dispatcher* dispatcher);
};

// The GLib main loop of the thread that created it is the main queue; background work runs
// on a thread pool sized to the machine. Tests pump it with runUntil / runFor without a
// display.
class GLibDispatcher final : public Dispatcher {
public:
    GLibDispatcher();
    // A dispatcher for the process's first thread and its default main context, made from
    // any thread.
    struct ProcessMainThread { };
    explicit GLibDispatcher(ProcessMainThread);
    ~GLibDispatcher() override;

    void dispatchMain(Work work) override;
    void dispatchMainAfter(std::chrono::milliseconds delay, Work work) override;
    void dispatchBackground(Work work) override;
    bool isMainThread() const override;
    std::size_t pendingWork() const override;

    // Runs the main context until the predicate holds or the timeout passes; returns the
    // predicate's last value.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Runs the main context for the given time.
    void runFor(std::chrono::milliseconds time);
    // Runs everything that is ready now, without waiting.
    void drain();

private:
    void startWorkers();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tsr
