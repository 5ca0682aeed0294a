/*
 * Installs a log sink that copies each line it receives into a vector under a mutex, and puts the
 * earlier sink back on destruction, so nested captures must end in reverse order.
 */
#include "base/LogCapture.h"

#include <algorithm>

namespace tsr {

LogCapture::LogCapture()
{
    m_previous = setLogSink([this](std::string_view line) {
        std::lock_guard lock(m_mutex);
        m_lines.emplace_back(line);
    });
}

LogCapture::~LogCapture()
{
    setLogSink(std::move(m_previous));
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool LogCapture::contains(std::string_view exactLine) const
{
    return count(exactLine) > 0;
}

std::size_t LogCapture::count(std::string_view exactLine) const
{
    std::lock_guard lock(m_mutex);
    // Whole lines are compared; a matching part does not count.
    return static_cast<std::size_t>(std::count(m_lines.begin(), m_lines.end(), exactLine));
}

void LogCapture::clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

} // namespace tsr
