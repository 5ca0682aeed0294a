#pragma once

#include <fmt/format.h>
#include <functional>
#include <string>
#include <string_view>

namespace tsr {

// One line of the system log. Lines go to standard error unless a sink is installed;
// tests install one to assert exact texts.
void logLine(std::string_view line);

template <typename... Args>
void logf(fmt::format_string<Args...> format, Args&&... args)
{
    logLine(fmt::format(format, std::forward<Args>(args)...));
}

using LogSink = std::function<void(std::string_view)>;

// Replaces the sink; returns the previous one. An empty sink restores standard error.
LogSink setLogSink(LogSink sink);

} // namespace tsr
