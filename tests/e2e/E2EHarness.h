#pragma once

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tsr::e2e {

// A private directory per program run: the copied bundle, the XDG directories (so the
// run's user defaults, web data and temporary files start empty and stay apart from other
// runs), and a desktop handler for the "tel" scheme that records what it was asked to open.
class E2EWorkspace {
public:
    E2EWorkspace();
    ~E2EWorkspace();
    E2EWorkspace(const E2EWorkspace&) = delete;
    E2EWorkspace& operator=(const E2EWorkspace&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    // Copies tests/e2e/bundles/<name> into the workspace, with js/tessara.js and the shared
    // page helpers in its www/js/; returns the copy's directory.
    std::filesystem::path copyBundle(const std::string& name);
    // Lines the "tel" handler wrote: "OPENED <url>", one per URL it was given.
    std::vector<std::string> openedURLs() const;
    // The environment a program run in this workspace gets.
    std::map<std::string, std::string> environment() const;

private:
    std::filesystem::path m_root;
};

// A private D-Bus session bus for runs that need one (single-instance applications that
// hand a second launch's URLs to the first). Ended when this object goes away.
class SessionBus {
public:
    explicit SessionBus(const E2EWorkspace& workspace);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Empty when the bus did not start.
    const std::string& address() const { return m_address; }

private:
    std::unique_ptr<ChildProcess> m_daemon;
    std::string m_address;
};

// What one run of the end-to-end program printed.
struct HostRun {
    ChildResult result;

    // Standard output lines of the page's console, without the "console: " prefix.
    std::vector<std::string> console() const;
    // How many standard error lines equal the text exactly.
    int countLog(const std::string& line) const;
    // How many standard error lines start with the text.
    int countLogPrefix(const std::string& prefix) const;
    // The standard error lines that start with the text.
    std::vector<std::string> logsWithPrefix(const std::string& prefix) const;
    bool exitedCleanly() const { return !result.timedOut && result.exitStatus && *result.exitStatus == 0; }
    std::string transcript() const { return result.transcript(); }
};

struct HostRunOptions {
    std::vector<std::string> arguments;
    // --quit-after: the program's own guard, passed to it.
    double quitAfterSeconds = 60;
    std::map<std::string, std::string> environment;
    ChildProcess::LineCallback onLine;
};

// Runs the end-to-end program (the desktop program plus the test plugins) on a bundle
// directory, headless.
HostRun runHost(const E2EWorkspace& workspace, const std::filesystem::path& bundle, const HostRunOptions& options = {});

// Checks what a page that uses tests/e2e/bundles/common/e2e.js reported: a DONE line with
// at least the given number of passed checks, no failed check, and a clean exit.
void expectPagePassed(const HostRun& run, int minimumPassed);

std::filesystem::path sourceDirectory();

} // namespace tsr::e2e
