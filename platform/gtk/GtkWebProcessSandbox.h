#pragma once

#include <string>
#include <vector>

namespace tsr::gtk {

// Whether WebKit's web process sandbox can run on this machine, found out without starting
// a web process. WebKit starts every web process (and the D-Bus proxy that serves it) with
// bubblewrap, at the paths its build names; a web process whose sandbox cannot be set up
// never starts, and the page stays blank. So before the first web process the program runs
// bubblewrap once itself with the namespaces and mounts WebKit asks for (pid, IPC, UTS and
// network namespaces, a new /proc and /dev): where the kernel, its settings or a container
// forbid them (no unprivileged user namespaces, a seccomp profile that refuses them, no
// right to mount /proc), that run fails in a few milliseconds and the sandbox stays off.
class GtkWebProcessSandbox {
public:
    struct Verdict {
        bool usable = false;
        // Why not, for the log.
        std::string reason;
    };

    // The programs WebKit runs for the sandbox, and the one the trial runs inside.
    struct Programs {
        std::string bubblewrap = "/usr/bin/bwrap";
        std::string dbusProxy = "/usr/bin/xdg-dbus-proxy";
        std::string trueProgram = "/bin/true";
    };

    // Starts the trial in the background (once; later calls do nothing).
    static void startCheck();
    // The verdict of the trial, waiting for it if it still runs (starting it if nobody did).
    static Verdict verdict();
    // The whole check, here and now: the switch WebKit reads, the programs, the trial run.
    static Verdict check(const Programs& programs);
    // The trial's command line.
    static std::vector<std::string> trialCommand(const Programs& programs);
};

} // namespace tsr::gtk
