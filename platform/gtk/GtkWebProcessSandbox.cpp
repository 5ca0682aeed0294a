/*
 * Decides whether bubblewrap can build a sandbox here by running it once around a trivial program
 * and reading how it ends. A process-wide record carries the trial from startCheck, which spawns
 * it without waiting, to verdict, which waits for it and caches the answer. The check method takes
 * the same steps in one blocking call and leaves that record alone.
 */
#include "platform/gtk/GtkWebProcessSandbox.h"

#include "base/GObjectPtr.h"
#include "base/Owned.h"

#include <cstdlib>
#include <gio/gio.h>
#include <optional>
#include <unistd.h>

namespace tsr::gtk {

namespace {

struct Trial {
    GtkWebProcessSandbox::Programs programs;
    GObjectPtr<GSubprocess> process;
    // Set when the verdict was reached before or without a process.
    std::optional<GtkWebProcessSandbox::Verdict> early;
    std::optional<GtkWebProcessSandbox::Verdict> verdict;
};

// Built on first call and then shared by startCheck and verdict; its programs keep their default
// paths.
Trial& trial()
{
    static Trial instance;
    return instance;
}

bool executable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

// The verdict before any run: the switch WebKit itself reads, and the programs it needs.
std::optional<GtkWebProcessSandbox::Verdict> preconditions(const GtkWebProcessSandbox::Programs& programs)
{
    const char* disabled = std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
    // Unset, empty and exactly "0" all let the check go on; any other text, such as "1" or
    // "false", settles the verdict as unusable.
    if (disabled && *disabled && std::string(disabled) != "0")
        return GtkWebProcessSandbox::Verdict { false, "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set" };
    if (!executable(programs.bubblewrap))
        return GtkWebProcessSandbox::Verdict { false, programs.bubblewrap + " (bubblewrap) is not installed" };
    // The trial command never runs the proxy, so its absence has to be caught here.
    if (!executable(programs.dbusProxy))
        return GtkWebProcessSandbox::Verdict { false, programs.dbusProxy + " (xdg-dbus-proxy) is not installed" };
    return std::nullopt;
}

GObjectPtr<GSubprocess> spawnTrial(const GtkWebProcessSandbox::Programs& programs, std::string& error)
{
    const auto command = GtkWebProcessSandbox::trialCommand(programs);
    // These pointers borrow from the strings in command, which must stay alive until the spawn
    // returns; the closing null marks the end of the list.
    std::vector<const char*> argv;
    for (const auto& argument : command)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    GErrorPtr spawnError;
    auto process = GObjectPtr<GSubprocess>::adopt(g_subprocess_newv(argv.data(),
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
        outParam(spawnError)));
    if (!process)
        error = spawnError ? spawnError->message : "bubblewrap could not be started";
    return process;
}

GtkWebProcessSandbox::Verdict finishTrial(GSubprocess* process)
{
    GErrorPtr error;
    GCharPtr errorText;
    // Blocks until the process has ended, collecting its stderr on the way.
    if (!g_subprocess_communicate_utf8(process, nullptr, nullptr, nullptr, outParam(errorText), outParam(error)))
        return { false, std::string("bubblewrap did not finish: ") + (error ? error->message : "unknown error") };
    // The exit status has meaning only after a normal exit, so a process killed by a signal fails
    // the first test.
    if (g_subprocess_get_if_exited(process) && g_subprocess_get_exit_status(process) == 0)
        return { true, {} };
    // Keeps the first line of stderr for the log: "a\nb" becomes "a", and empty output gets a
    // general reason.
    std::string reason = errorText ? errorText.get() : "";
    if (auto end = reason.find('\n'); end != std::string::npos)
        reason.resize(end);
    if (reason.empty())
        reason = "it ended with a failure";
    return { false, "bubblewrap cannot set up the sandbox here: " + reason };
}

} // namespace

std::vector<std::string> GtkWebProcessSandbox::trialCommand(const Programs& programs)
{
    return { programs.bubblewrap, "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev", "--unshare-pid",
        "--unshare-ipc", "--unshare-uts", "--unshare-net", "--", programs.trueProgram };
}

void GtkWebProcessSandbox::startCheck()
{
    Trial& current = trial();
    // Any of the three means a trial has begun or been settled, so at most one process is spawned
    // through this path.
    if (current.process || current.early || current.verdict)
        return;
    if (auto early = preconditions(current.programs)) {
        current.early = std::move(early);
        return;
    }
    std::string error;
    current.process = spawnTrial(current.programs, error);
    if (!current.process)
        current.early = Verdict { false, "bubblewrap could not be started: " + error };
}

GtkWebProcessSandbox::Verdict GtkWebProcessSandbox::verdict()
{
    Trial& current = trial();
    if (current.verdict)
        return *current.verdict;
    // Does nothing if a trial is under way; otherwise it leaves either an early verdict or a
    // process to wait for.
    startCheck();
    if (current.early)
        current.verdict = current.early;
    else
        current.verdict = finishTrial(current.process.get());
    // The cached verdict keeps startCheck from spawning again once the process is gone.
    current.process.reset();
    return *current.verdict;
}

GtkWebProcessSandbox::Verdict GtkWebProcessSandbox::check(const Programs& programs)
{
    if (auto early = preconditions(programs))
        return *early;
    std::string error;
    auto process = spawnTrial(programs, error);
    if (!process)
        return { false, "bubblewrap could not be started: " + error };
    return finishTrial(process.get());
}

} // namespace tsr::gtk
