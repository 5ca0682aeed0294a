/*
 * Starts an Xvfb process and points this process's environment at it. start() forks, the child
 * becomes Xvfb, and the parent waits on a pipe for the display number the server reports. That
 * number becomes DISPLAY, and the returned object owns the child's pid, which its destructor ends
 * and reaps. start() has to run before the toolkit opens a display, since the environment is how
 * the toolkit finds the server.
 */
#include "host/HeadlessDisplay.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tsr {

namespace {

constexpr int kStartTimeoutMilliseconds = 15000;

// Reads the display number Xvfb writes once it accepts connections.
bool readDisplayNumber(int fd, std::string& number)
{
    // One deadline covers the whole wait, so interrupted calls and partial reads cannot stretch it
    // past 15 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMilliseconds);
    char buffer[32];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry { fd, POLLIN, 0 };
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // End of file comes when no write end is left open, as when the server exits early. Digits
        // read so far still count; with none, the start has failed.
        if (count <= 0)
            return !number.empty();
        for (ssize_t i = 0; i < count; ++i) {
            if (buffer[i] == '\n')
                return !number.empty();
            number += buffer[i];
        }
    }
}

} // namespace

HeadlessDisplay::HeadlessDisplay(pid_t pid, std::string display)
    : m_pid(pid)
    , m_display(std::move(display))
{
}

std::unique_ptr<HeadlessDisplay> HeadlessDisplay::start(std::string& error)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("cannot start Xvfb: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return nullptr;
    }
    if (pid == 0) {
        // The server must not outlive the program that started it, even if that program
        // is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal will come, so the child
        // checks its parent against the pid saved before the fork.
        if (getppid() != parent)
            _exit(1);
        close(fds[0]);
        // Only the display pipe stays open across exec; the server's chatter goes nowhere.
        const int displayFd = dup(fds[1]);
        const int null = open("/dev/null", O_RDWR);
        if (displayFd < 0 || null < 0)
            _exit(127);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        // The copy made by dup() lacks the close-on-exec flag that pipe2 set, so Xvfb inherits it
        // under this number.
        const std::string fdText = std::to_string(displayFd);
        execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
        _exit(127);
    }
    // If the parent kept its write end, a dead child would not show as end of file and the wait
    // would run to its timeout.
    close(fds[1]);
    std::string number;
    const bool started = readDisplayNumber(fds[0], number);
    close(fds[0]);
    if (!started) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        error = "Xvfb did not start (is the xvfb package installed?)";
        return nullptr;
    }
    std::string display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
    // The toolkit must use the X server even when a Wayland session is around.
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_BACKEND", "x11", 1);
    return std::unique_ptr<HeadlessDisplay>(new HeadlessDisplay(pid, std::move(display)));
}

HeadlessDisplay::~HeadlessDisplay()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    int status = 0;
    // Waiting removes the zombie, and is repeated when a signal interrupts it.
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
}

} // namespace tsr
