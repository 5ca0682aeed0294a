#pragma once

#include "base/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace tsr {

// Captures every log line for as long as it lives (tests only; thread-safe).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view exactLine) const;
    std::size_t count(std::string_view exactLine) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    LogSink m_previous;
};

} // namespace tsr
