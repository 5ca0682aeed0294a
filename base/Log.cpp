#include "base/Log.h"

#include <cstdio>
#include <mutex>

namespace tsr {

namespace {

// One lock for the sink and for standard error, so lines from different threads never
// interleave and a sink is never swapped while it is running.
std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}

LogSink& currentSink()
{
    static LogSink sink;
    return sink;
}

// Length of the control character at `at`, or 0: one byte for C0 and DEL, two for the UTF-8
// form of a C1 control.
std::size_t controlLength(std::string_view text, std::size_t at)
{
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F)
        return 1;
    if (byte == 0xC2 && at + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + 1]);
        if (next >= 0x80 && next <= 0x9F)
            return 2;
    }
    return 0;
}

bool hasControl(std::string_view text)
{
    for (std::size_t at = 0; at < text.size(); ++at)
        if (controlLength(text, at))
            return true;
    return false;
}

} // namespace

void appendEscapedForLog(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t runStart = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = controlLength(text, at);
        if (!length) {
            ++at;
            continue;
        }
        out.append(text.substr(runStart, at - runStart));
        const unsigned code = length == 1 ? static_cast<unsigned char>(text[at]) : static_cast<unsigned char>(text[at + 1]);
        switch (code) {
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default: {
            const char escape[6] = { '\\', 'u', '0', '0', kHex[code >> 4], kHex[code & 15] };
            out.append(escape, sizeof escape);
        }
        }
        at += length;
        runStart = at;
    }
    out.append(text.substr(runStart));
}

std::string escapedForLog(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    appendEscapedForLog(out, text);
    return out;
}

void logLine(std::string_view line)
{
    // Nearly every line is free of control characters and is written as it is.
    std::string escaped;
    if (hasControl(line)) {
        escaped = escapedForLog(line);
        line = escaped;
    }
    std::lock_guard lock(logMutex());
    auto& sink = currentSink();
    if (sink) {
        sink(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

LogSink setLogSink(LogSink sink)
{
    std::lock_guard lock(logMutex());
    auto previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

std::string cutForLog(std::string text, std::size_t limit)
{
    if (text.size() > limit) {
        text.resize(limit);
        text.append("[...]");
    }
    return text;
}

} // namespace tsr
