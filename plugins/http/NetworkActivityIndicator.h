#pragma once

#include <functional>
#include <mutex>

namespace tsr {

// A process-wide count of running requests. The indicator is visible while the count is
// above zero; an observer (a status area, a test) hears every change of visibility.
class NetworkActivityIndicator {
public:
    static NetworkActivityIndicator& shared();

    void start();
    // Never goes below zero.
    void stop();
    int count() const;
    bool isVisible() const { return count() > 0; }

    // Called (on the thread that changed the count) with the new visibility.
    void setVisibilityObserver(std::function<void(bool)> observer);

private:
    mutable std::mutex m_mutex;
    int m_count = 0;
    std::function<void(bool)> m_observer;
};

} // namespace tsr
