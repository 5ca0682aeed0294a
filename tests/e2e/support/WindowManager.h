#pragma once

#include <string>
#include <sys/types.h>

namespace tsr::e2e {

// Asks the shown top-level window of a process (found by its _NET_WM_PID) to close, the way
// a window manager does when the user clicks its close button: a WM_DELETE_WINDOW message of
// the WM_PROTOCOLS kind, on the X display of DISPLAY. False, with the reason in error, when
// there is no display or no such window.
bool closeWindowOfProcess(pid_t pid, std::string& error);

} // namespace tsr::e2e
