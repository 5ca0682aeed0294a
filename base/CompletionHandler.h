#pragma once

#include "base/Assertions.h"

#include <functional>
#include <utility>

namespace tsr {

template <typename Signature> class CompletionHandler;

// A callback that must be called exactly once: a page waiting on a dialog, a task waiting
// for its answer. It can be moved, never copied, so only one holder can call it. Debug and
// sanitizer builds check the rule: a second call, or dropping a handler that was never
// called, aborts with the place it was made.
template <typename Result, typename... Arguments> class CompletionHandler<Result(Arguments...)> {
public:
    CompletionHandler() = default;
    template <typename Callable,
        typename = std::enable_if_t<std::is_invocable_r_v<Result, Callable&, Arguments...>
            && !std::is_same_v<std::decay_t<Callable>, CompletionHandler>>>
    CompletionHandler(Callable&& callable, std::source_location made = std::source_location::current())
        : m_function(std::forward<Callable>(callable))
        , m_made(made)
    {
    }
    CompletionHandler(CompletionHandler&& other) noexcept
        : m_function(std::exchange(other.m_function, nullptr))
        , m_made(other.m_made)
    {
    }
    CompletionHandler& operator=(CompletionHandler&& other) noexcept
    {
        if (this != &other) {
            checkDropped();
            m_function = std::exchange(other.m_function, nullptr);
            m_made = other.m_made;
        }
        return *this;
    }
    CompletionHandler(const CompletionHandler&) = delete;
    CompletionHandler& operator=(const CompletionHandler&) = delete;
    ~CompletionHandler() { checkDropped(); }

    explicit operator bool() const { return static_cast<bool>(m_function); }

    Result operator()(Arguments... arguments)
    {
#if defined(TSR_CHECKS)
        if (!m_function)
            assertionFailed("completion handler called twice or never set", m_made);
#endif
        auto function = std::exchange(m_function, nullptr);
        return function(std::forward<Arguments>(arguments)...);
    }

private:
    void checkDropped() const
    {
#if defined(TSR_CHECKS)
        if (m_function)
            assertionFailed("completion handler dropped without being called", m_made);
#endif
    }

    std::function<Result(Arguments...)> m_function;
    std::source_location m_made;
};

} // namespace tsr
