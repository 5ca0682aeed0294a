/*
 * Starts a program in its own process group with its output on two pipes, then gathers
 * time-stamped lines until it has ended. start prepares everything and forks; wait must follow a
 * successful start, and polls the pipes, the child's exit and the deadline in one loop on the
 * calling thread. run joins the two and turns a failed start into an ordinary result. The process
 * id and both pipe ends are the shared state, and they are reset to -1 once released so that the
 * destructor does not release them again.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tsr::e2e {

namespace {

// After the child has exited, helpers it started (web content processes, a handler it
// launched) may still hold its output open for a moment; they get this long to finish.
constexpr long long kDrainMicroseconds = 3'000'000;

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Splits what arrived into lines; an unfinished last line stays in the buffer.
void takeLines(std::string& buffer, std::vector<OutputLine>& into, std::vector<std::size_t>& fresh)
{
    // "ab\ncd\nef" adds the lines "ab" and "cd" and leaves "ef" for the next read. The new lines
    // are passed on as indexes, since pointers would break when the vector grows.
    std::size_t start = 0;
    for (std::size_t end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n', start)) {
        into.push_back({ buffer.substr(start, end - start), ChildProcess::nowMicroseconds() });
        fresh.push_back(into.size() - 1);
        start = end + 1;
    }
    buffer.erase(0, start);
}

} // namespace

std::vector<std::string> ChildResult::outLines() const
{
    std::vector<std::string> lines;
    for (const auto& line : out)
        lines.push_back(line.text);
    return lines;
}

std::vector<std::string> ChildResult::errLines() const
{
    std::vector<std::string> lines;
    for (const auto& line : err)
        lines.push_back(line.text);
    return lines;
}

std::string ChildResult::transcript() const
{
    // Standard output is listed in full before standard error, so the order between the two
    // streams has to be read from the lines' times.
    std::ostringstream text;
    text << "--- standard output ---\n";
    for (const auto& line : out)
        text << line.text << '\n';
    text << "--- standard error ---\n";
    for (const auto& line : err)
        text << line.text << '\n';
    if (timedOut)
        text << "--- killed after its deadline ---\n";
    if (exitStatus)
        text << "--- exit status " << *exitStatus << " ---\n";
    if (signal)
        text << "--- ended by signal " << *signal << " ---\n";
    return text.str();
}

long long ChildProcess::nowMicroseconds()
{
    using namespace std::chrono;
    // Wall-clock time since the epoch, so the stamps can be compared with times taken in other
    // processes on the machine.
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

ChildProcess::ChildProcess(Options options)
    : m_options(std::move(options))
{
}

ChildProcess::~ChildProcess()
{
    // True only when start succeeded and wait did not finish. The group is killed first so that
    // waitpid returns soon and leaves no zombie.
    if (m_pid > 0) {
        kill(SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    closeFd(m_out);
    closeFd(m_err);
}

bool ChildProcess::start()
{
    // Everything the child needs is prepared before fork, so the child only calls
    // async-signal-safe functions.
    std::map<std::string, std::string> environment;
    // Inherited variables come first, then removals, then the caller's own, so a name that is both
    // unset and given ends up set. The split is at the first equals sign: "A=b=c" gives "A" the
    // value "b=c".
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        auto equals = text.find('=');
        if (equals != std::string::npos)
            environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& name : m_options.unset)
        environment.erase(name);
    for (const auto& [name, value] : m_options.environment)
        environment[name] = value;
    std::vector<std::string> environmentTexts;
    for (const auto& [name, value] : environment)
        environmentTexts.push_back(name + "=" + value);
    // These pointers refer to the strings in environmentTexts, as argv's do to arguments, so
    // neither vector may change between here and execve.
    std::vector<char*> envp;
    for (auto& text : environmentTexts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    std::string program = m_options.program.string();
    std::vector<std::string> arguments { program };
    arguments.insert(arguments.end(), m_options.arguments.begin(), m_options.arguments.end());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string directory = m_options.workingDirectory ? m_options.workingDirectory->string() : std::string();

    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the started program. The copies that dup2
    // makes on descriptors 1 and 2 do not inherit the flag and stay open.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // The timeout counts from here, so time spent between start and wait is part of it.
    m_started = nowMicroseconds();
    const pid_t pid = ::fork();
    if (pid < 0) {
        m_error = std::string("fork: ") + std::strerror(errno);
        ::close(outPipe[0]), ::close(outPipe[1]), ::close(errPipe[0]), ::close(errPipe[1]);
        return false;
    }
    if (pid == 0) {
        // Its own process group, so everything it starts can be ended together.
        ::setpgid(0, 0);
        // A child that reads its standard input sees the end of file at once instead of waiting on
        // the caller's terminal.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, STDIN_FILENO);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        // By now the parent can no longer learn of a failure through start, so it shows as an exit
        // status: 126 when the directory cannot be entered, 127 when the program cannot be
        // executed.
        if (!directory.empty() && ::chdir(directory.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    // Parent and child both set the group, so kill can address it from here on, whichever of them
    // ran first.
    m_pid = pid;
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent has closed its write ends; had it kept them, the reads in wait would never see
    // the end of the output.
    m_out = outPipe[0];
    m_err = errPipe[0];
    ::fcntl(m_out, F_SETFL, O_NONBLOCK);
    ::fcntl(m_err, F_SETFL, O_NONBLOCK);
    return true;
}

void ChildProcess::kill(int signal)
{
    // A negative id addresses the whole group. The guard matters: with m_pid at -1 the call would
    // signal process 1, and with 0 the caller's own group.
    if (m_pid > 0)
        ::kill(-m_pid, signal);
}

ChildResult ChildProcess::wait(const LineCallback& onLine)
{
    ChildResult result;
    result.startedMicroseconds = m_started;
    const long long deadline = m_started + std::chrono::duration_cast<std::chrono::microseconds>(m_options.timeout).count();
    std::string outBuffer;
    std::string errBuffer;
    long long exitedAt = 0;
    bool exited = false;

    // Both pipes must be closed and the child reaped, because output can still arrive after the
    // exit and a child can close its output long before it ends.
    while (m_out >= 0 || m_err >= 0 || !exited) {
        const long long now = nowMicroseconds();
        if (!exited) {
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                exited = true;
                exitedAt = now;
                if (WIFEXITED(status))
                    result.exitStatus = WEXITSTATUS(status);
                else if (WIFSIGNALED(status))
                    result.signal = WTERMSIG(status);
            }
        }
        // The loop goes on after the kill so that waitpid collects the child; the result then has
        // timedOut set and normally the kill signal as well.
        if (!exited && now > deadline) {
            result.timedOut = true;
            kill(SIGKILL);
            continue;
        }
        if (exited && now - exitedAt > kDrainMicroseconds) {
            // Leftover helpers that still hold the output open are ended with the group.
            ::kill(-m_pid, SIGKILL);
            break;
        }

        pollfd fds[2];
        int count = 0;
        if (m_out >= 0)
            fds[count++] = { m_out, POLLIN, 0 };
        if (m_err >= 0)
            fds[count++] = { m_err, POLLIN, 0 };
        // Both outputs are closed but the child still runs, so there is nothing to poll and a
        // short sleep spaces out the exit checks.
        if (count == 0) {
            ::usleep(10000);
            continue;
        }
        // The 50 millisecond limit brings the loop back to the exit and deadline checks even when
        // the child is silent.
        if (::poll(fds, count, 50) <= 0)
            continue;
        for (int i = 0; i < count; ++i) {
            // A hang-up is read as well, since data may be left in the pipe and only a read of 0
            // bytes shows its end.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const bool isError = fds[i].fd == m_err;
            std::string& buffer = isError ? errBuffer : outBuffer;
            char chunk[65536];
            const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                buffer.append(chunk, static_cast<std::size_t>(got));
                std::vector<std::size_t> fresh;
                auto& lines = isError ? result.err : result.out;
                takeLines(buffer, lines, fresh);
                if (onLine) {
                    // The callback gets this object so that it can signal the child while it runs,
                    // for instance once an awaited line appears.
                    for (std::size_t index : fresh)
                        onLine(*this, lines[index], isError);
                }
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                // The end of file or a real error closes this pipe and takes it out of the next
                // poll; EAGAIN and EINTR leave it open for another try.
                closeFd(isError ? m_err : m_out);
            }
        }
    }
    // Text after the last newline still counts as a line and is stamped now, but it is not passed
    // to the callback.
    if (!outBuffer.empty())
        result.out.push_back({ outBuffer, nowMicroseconds() });
    if (!errBuffer.empty())
        result.err.push_back({ errBuffer, nowMicroseconds() });
    if (!exited) {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    // The id has been reaped and the system may reuse it, so it is forgotten before kill or the
    // destructor could signal it.
    m_pid = -1;
    closeFd(m_out);
    closeFd(m_err);
    return result;
}

ChildResult ChildProcess::run(Options options, const LineCallback& onLine)
{
    ChildProcess child(std::move(options));
    if (!child.start()) {
        // No exit status or signal is set here, which tells a failed start from a child that ran;
        // the reason is the one line in err.
        ChildResult failed;
        failed.err.push_back({ "could not start: " + child.error(), nowMicroseconds() });
        return failed;
    }
    return child.wait(onLine);
}

// Reads the kernel's high-water mark, so the process must still be alive, for example while wait
// calls back. For "VmHWM:  5120 kB" the text after the sixth character is parsed: stoll skips the
// blanks, stops at the unit and gives 5120. Without such a line the result is nullopt.
std::optional<long long> peakResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6));
    }
    return std::nullopt;
}

} // namespace tsr::e2e
