#pragma once

#include <fmt/format.h>
#include <functional>
#include <string>
#include <string_view>

namespace tsr {

// One line of the system log. Lines go to standard error unless a sink is installed;
// tests install one to assert exact texts. Control characters inside the line are written
// escaped (see escapedForLog), so no text that ends up in a line, a page's included, can
// start a line of its own or steer the terminal that shows the log.
void logLine(std::string_view line);

template <typename... Args>
void logf(fmt::format_string<Args...> format, Args&&... args)
{
    logLine(fmt::format(format, std::forward<Args>(args)...));
}

// Page-made text in a log line is cut to this many bytes, followed by "[...]".
inline constexpr std::size_t kLogCutLength = 1024;
std::string cutForLog(std::string text, std::size_t limit = kLogCutLength);

// The text with its control characters escaped: line feed, carriage return and tab as "\n",
// "\r" and "\t", every other C0 control, DEL and the C1 controls (U+0080 to U+009F) as
// "\u00XX". Everything else, invalid UTF-8 included, is kept as it is.
std::string escapedForLog(std::string_view text);
// Appends text escaped as escapedForLog does.
void appendEscapedForLog(std::string& out, std::string_view text);

using LogSink = std::function<void(std::string_view)>;

// Replaces the sink; returns the previous one. An empty sink restores standard error.
LogSink setLogSink(LogSink sink);

} // namespace tsr
