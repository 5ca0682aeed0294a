#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tsr::e2e {

// One line a child wrote, with the wall-clock time (microseconds since the epoch) at which
// it was read.
struct OutputLine {
    std::string text;
    long long receivedMicroseconds = 0;
};

// What a finished child left behind.
struct ChildResult {
    std::vector<OutputLine> out;
    std::vector<OutputLine> err;
    // The exit status, or nothing when the child died from a signal.
    std::optional<int> exitStatus;
    std::optional<int> signal;
    // True when the deadline passed and the child was killed.
    bool timedOut = false;
    // Wall-clock time (microseconds since the epoch) just before the child was started.
    long long startedMicroseconds = 0;

    std::vector<std::string> outLines() const;
    std::vector<std::string> errLines() const;
    // Everything the child wrote, for failure messages.
    std::string transcript() const;
};

// A program run in a child process with its standard output and error read line by line,
// and killed (with its process group) when it outlives its deadline. Standard input is
// /dev/null.
class ChildProcess {
public:
    struct Options {
        std::filesystem::path program;
        std::vector<std::string> arguments;
        // Added to (or replacing in) this process's environment.
        std::map<std::string, std::string> environment;
        // Names removed from the environment.
        std::vector<std::string> unset;
        std::optional<std::filesystem::path> workingDirectory;
        std::chrono::milliseconds timeout { 60000 };
    };

    // Called for each line as it arrives; the process is still running then, so the
    // callback may act on it (read its /proc entry, signal it, start another program).
    using LineCallback = std::function<void(ChildProcess& child, const OutputLine& line, bool isError)>;

    explicit ChildProcess(Options options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the child; false (and a reason in error()) when it could not be started.
    bool start();
    // Reads until both streams are closed and the child has exited, or the deadline has
    // passed (then the child's process group is killed).
    ChildResult wait(const LineCallback& onLine = {});

    // Sends a signal to the child's process group.
    void kill(int signal);
    pid_t pid() const { return m_pid; }
    // Wall-clock time (microseconds since the epoch) just before the child was started.
    long long startedMicroseconds() const { return m_started; }
    const std::string& error() const { return m_error; }

    // Runs a program to its end.
    static ChildResult run(Options options, const LineCallback& onLine = {});

    static long long nowMicroseconds();

private:
    Options m_options;
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_error;
    long long m_started = 0;
};

// The peak resident set size (VmHWM) of a running process, in kibibytes; nothing when it
// cannot be read.
std::optional<long long> peakResidentKiB(pid_t pid);

} // namespace tsr::e2e
