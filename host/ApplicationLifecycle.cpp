/*
 * Keeps one state and turns each focus, visibility or shutdown event into the notifications that
 * lead to the next state. An event that repeats the current situation posts nothing. Once
 * Terminated, all events are ignored.
 */
#include "host/ApplicationLifecycle.h"

#include "base/NotificationCenter.h"

namespace tsr {

ApplicationLifecycle::ApplicationLifecycle(Post post)
    : m_post(std::move(post))
{
}

void ApplicationLifecycle::post(const char* name)
{
    if (m_post)
        m_post(name);
    else
        NotificationCenter::defaultCenter().post(name);
}

void ApplicationLifecycle::windowFocusChanged(bool focused)
{
    if (m_state == State::Terminated)
        return;
    if (focused) {
        // From Background this posts WillEnterForeground and then DidBecomeActive; from Inactive
        // only the second.
        if (m_state == State::Background)
            post(notifications::WillEnterForeground);
        if (m_state != State::Active)
            post(notifications::DidBecomeActive);
        m_state = State::Active;
        return;
    }
    if (m_state == State::Active) {
        post(notifications::WillResignActive);
        m_state = State::Inactive;
    }
}

void ApplicationLifecycle::windowHiddenChanged(bool hidden)
{
    if (m_state == State::Terminated)
        return;
    if (hidden) {
        if (m_state == State::Active)
            post(notifications::WillResignActive);
        if (m_state != State::Background)
            post(notifications::DidEnterBackground);
        m_state = State::Background;
        return;
    }
    if (m_state == State::Background) {
        post(notifications::WillEnterForeground);
        // Showing the window stops at Inactive; DidBecomeActive waits for a focus event.
        m_state = State::Inactive;
    }
}

void ApplicationLifecycle::terminate()
{
    if (m_state == State::Terminated)
        return;
    // Set before posting, so a handler that calls back into this object finds Terminated and
    // cannot trigger a second WillTerminate.
    m_state = State::Terminated;
    post(notifications::WillTerminate);
}

} // namespace tsr
