#pragma once

#include <functional>

namespace tsr {

// Turns window and session events into the application's lifecycle notifications, always
// in a valid order: losing focus resigns active; minimising or hiding the window (also
// without a focus change first) resigns active and then enters the background; showing it
// again enters the foreground; gaining focus (also straight from the background) becomes
// active; shutdown terminates, once, and nothing follows it.
class ApplicationLifecycle {
public:
    enum class State { Inactive, Active, Background, Terminated };
    using Post = std::function<void(const char* notificationName)>;

    // Posts to the default notification centre unless another poster is given.
    explicit ApplicationLifecycle(Post post = {});

    void windowFocusChanged(bool focused);
    void windowHiddenChanged(bool hidden);
    void terminate();

    State state() const { return m_state; }

private:
    void post(const char* name);

    Post m_post;
    State m_state = State::Inactive;
};

} // namespace tsr
