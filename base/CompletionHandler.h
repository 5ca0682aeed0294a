#pragma once

#include "base/Assertions.h"

#include <memory>
#include <type_traits>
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
    template <typename Function,
        typename = std::enable_if_t<std::is_invocable_r_v<Result, std::decay_t<Function>&, Arguments...>
            && !std::is_same_v<std::decay_t<Function>, CompletionHandler>>>
    CompletionHandler(Function&& callable, SourceLocation made = SourceLocation::current())
        : m_function(std::make_unique<Holder<std::decay_t<Function>>>(std::forward<Function>(callable)))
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
        return function->call(std::forward<Arguments>(arguments)...);
    }

private:
    void checkDropped() const
    {
#if defined(TSR_CHECKS)
        if (m_function)
            assertionFailed("completion handler dropped without being called", m_made);
#endif
    }

    // Holds any callable, copyable or not (one that owns another handler is move-only).
    struct Callable {
        virtual ~Callable() = default;
        virtual Result call(Arguments... arguments) = 0;
    };
    template <typename Function> struct Holder final : Callable {
        template <typename Given>
        explicit Holder(Given&& given)
            : function(std::forward<Given>(given))
        {
        }
        Result call(Arguments... arguments) override { return function(std::forward<Arguments>(arguments)...); }
        Function function;
    };

    std::unique_ptr<Callable> m_function;
    SourceLocation m_made;
};

} // namespace tsr
