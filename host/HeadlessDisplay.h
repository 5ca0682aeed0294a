#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

namespace tsr {

// A private virtual X server for running without a visible display. It picks a free
// display number itself, is set as DISPLAY for this process and its children, and is
// stopped when this object goes away (or when this process dies, whichever comes first).
class HeadlessDisplay {
public:
    // Starts Xvfb; nothing and an error text when it cannot be started.
    static std::unique_ptr<HeadlessDisplay> start(std::string& error);
    ~HeadlessDisplay();
    HeadlessDisplay(const HeadlessDisplay&) = delete;
    HeadlessDisplay& operator=(const HeadlessDisplay&) = delete;

    // ":N".
    const std::string& display() const { return m_display; }

private:
    HeadlessDisplay(pid_t pid, std::string display);

    pid_t m_pid;
    std::string m_display;
};

} // namespace tsr
