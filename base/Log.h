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

// Page-made text in a log line is cut to this many bytes, followed by "[...]".
inline constexpr std::size_t kLogCutLength = 1024;
std::string cutForLog(std::string text, std::size_t limit = kLogCutLength);

using LogSink = std::function<void(std::string_view)>;

// Replaces the sink; returns the previous one. An empty sink restores standard error.
LogSink setLogSink(LogSink sink);

} // namespace tsr
