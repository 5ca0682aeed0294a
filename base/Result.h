#pragma once

#include "base/Value.h"

#include <string>
#include <utility>
#include <variant>

namespace tsr {

// Why an operation failed, in the form the page is told: a number (a file error code, an
// HTTP status number), a message, or a dictionary of details. core's errorResult() turns it
// into the page's result; logs use the message.
struct Error {
    int code = 0;
    std::string message;
    // A dictionary the page receives instead of the code or the message; null for none.
    Value details;

    static Error withCode(int code, std::string message = {}) { return Error { code, std::move(message), Value() }; }
    static Error withMessage(std::string message) { return Error { 0, std::move(message), Value() }; }
    static Error withDetails(Value details, std::string message = {})
    {
        return Error { 0, std::move(message), std::move(details) };
    }
};

// A value or the error that stopped it from being made. Fallible operations return this
// instead of throwing, so failures are handled where they happen.
template <typename T> class Result {
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : m_state(std::in_place_index<1>, std::move(error))
    {
    }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    const Error& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, Error> m_state;
};

template <> class Result<void> {
public:
    Result() = default;
    Result(Error error)
        : m_error(std::move(error))
        , m_failed(true)
    {
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return m_error; }

private:
    Error m_error;
    bool m_failed = false;
};

} // namespace tsr
