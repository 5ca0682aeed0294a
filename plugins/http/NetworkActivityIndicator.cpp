/*
 * Counts running requests under a mutex and tells the observer only when the count leaves or
 * returns to zero. Two overlapping requests give one true and one false.
 */
#include "plugins/http/NetworkActivityIndicator.h"

namespace tsr {

NetworkActivityIndicator& NetworkActivityIndicator::shared()
{
    static NetworkActivityIndicator indicator;
    return indicator;
}

void NetworkActivityIndicator::start()
{
    // Copied under the lock but called after its release, so the observer may call back into this
    // object without deadlocking.
    std::function<void(bool)> observer;
    {
        std::lock_guard lock(m_mutex);
        if (++m_count == 1)
            observer = m_observer;
    }
    if (observer)
        observer(true);
}

void NetworkActivityIndicator::stop()
{
    std::function<void(bool)> observer;
    {
        std::lock_guard lock(m_mutex);
        if (m_count == 0)
            return;
        if (--m_count == 0)
            observer = m_observer;
    }
    if (observer)
        observer(false);
}

int NetworkActivityIndicator::count() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

void NetworkActivityIndicator::setVisibilityObserver(std::function<void(bool)> observer)
{
    std::lock_guard lock(m_mutex);
    // The new observer is not told the current state; it hears from the next change on.
    m_observer = std::move(observer);
}

} // namespace tsr
