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

} // namespace

void logLine(std::string_view line)
{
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
