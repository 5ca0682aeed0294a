#pragma once

#include "base/Log.h"

#include <exception>
#include <utility>

namespace tsr {

// Runs the body of a GLib, GTK, WebKit or curl callback so that no exception crosses into C:
// anything thrown is logged and the fallback is returned instead.
template <typename Result, typename Body> Result guarded(const char* where, Result fallback, Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& error) {
        logf("ERROR: {}: {}", where, error.what());
    } catch (...) {
        logf("ERROR: {}: unknown exception", where);
    }
    return fallback;
}

template <typename Body> void guarded(const char* where, Body&& body) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& error) {
        logf("ERROR: {}: {}", where, error.what());
    } catch (...) {
        logf("ERROR: {}: unknown exception", where);
    }
}

} // namespace tsr
