/*
 * Runs the end-to-end program in a throwaway directory tree and judges what it printed.
 * E2EWorkspace builds the tree, and its environment() points the XDG variables into it; runHost
 * merges that with the caller's options, starts the child process and returns the captured lines
 * as a HostRun, which expectPagePassed then checks. A SessionBus is optional, and the caller
 * passes its address on through the options' environment. The bus socket and the child's working
 * directory lie inside the workspace, so the workspace has to outlive both.
 */
#include "E2EHarness.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace tsr::e2e {

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

} // namespace

fs::path sourceDirectory() { return fs::path(TSR_SOURCE_DIR); }

E2EWorkspace::E2EWorkspace()
{
    std::string pattern = (fs::temp_directory_path() / "tsr-e2e-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern holds
    // the real directory name afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary directory");
    m_root = pattern;
    for (const char* folder : { "data/applications", "config", "cache", "runtime", "bundles" })
        fs::create_directories(m_root / folder);
    // The runtime directory is expected to be accessible to its owner only, whatever the umask
    // left on it.
    fs::permissions(m_root / "runtime", fs::perms::owner_all, fs::perm_options::replace);

    // The desktop's default handler for "tel" URLs in this workspace: it only writes down
    // what it was asked to open.
    const fs::path recorder = m_root / "record-open.sh";
    // Appends one line per argument, so several URLs in one launch and several launches all add up
    // in the same log, which openedURLs reads.
    writeFile(recorder,
        "#!/bin/sh\nfor url in \"$@\"; do printf 'OPENED %s\\n' \"$url\" >> '" + (m_root / "opened.log").string()
            + "'; done\n");
    fs::permissions(recorder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, fs::perm_options::replace);
    writeFile(m_root / "data/applications/tessara-e2e-opener.desktop",
        "[Desktop Entry]\nType=Application\nName=Tessara end-to-end opener\nExec=" + recorder.string()
            + " %u\nMimeType=x-scheme-handler/tel;\nNoDisplay=true\n");
    writeFile(m_root / "config/mimeapps.list", "[Default Applications]\nx-scheme-handler/tel=tessara-e2e-opener.desktop\n");
}

E2EWorkspace::~E2EWorkspace()
{
    // The overload with an error code does not throw for file system errors, which would end the
    // process if it left a destructor.
    std::error_code error;
    fs::remove_all(m_root, error);
}

fs::path E2EWorkspace::copyBundle(const std::string& name)
{
    const fs::path source = sourceDirectory() / "tests/e2e/bundles" / name;
    const fs::path target = m_root / "bundles" / name;
    fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Only a bundle with a www folder gets the scripts. Overwriting makes the source tree's
    // current copies win over files of the same name in the bundle.
    if (fs::is_directory(target / "www")) {
        fs::create_directories(target / "www/js");
        fs::copy_file(sourceDirectory() / "js/tessara.js", target / "www/js/tessara.js", fs::copy_options::overwrite_existing);
        fs::copy_file(sourceDirectory() / "tests/e2e/bundles/common/e2e.js", target / "www/js/e2e.js",
            fs::copy_options::overwrite_existing);
    }
    return target;
}

std::vector<std::string> E2EWorkspace::openedURLs() const
{
    std::vector<std::string> lines;
    // The log exists only once the handler has run. Without it the stream fails to open, the loop
    // ends at once and the result is empty.
    std::ifstream file(m_root / "opened.log");
    std::string line;
    while (std::getline(file, line))
        lines.push_back(line);
    return lines;
}

std::map<std::string, std::string> E2EWorkspace::environment() const
{
    return {
        { "XDG_DATA_HOME", (m_root / "data").string() },
        { "XDG_CONFIG_HOME", (m_root / "config").string() },
        { "XDG_CACHE_HOME", (m_root / "cache").string() },
        { "XDG_STATE_HOME", (m_root / "state").string() },
        { "XDG_RUNTIME_DIR", (m_root / "runtime").string() },
        { "NO_AT_BRIDGE", "1" },
    };
}

SessionBus::SessionBus(const E2EWorkspace& workspace)
{
    const fs::path socket = workspace.root() / "session-bus";
    ChildProcess::Options options;
    options.program = "/usr/bin/dbus-daemon";
    // With --nofork the daemon stays the process that was started, so the pid signalled in the
    // destructor is the daemon's own.
    options.arguments = { "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket.string() };
    options.timeout = std::chrono::minutes(10);
    m_daemon = std::make_unique<ChildProcess>(options);
    if (!m_daemon->start())
        return;
    // The socket's appearance is the sign that the bus is up. 500 tries of 10 ms wait about five
    // seconds at most; after that the address stays empty.
    for (int attempt = 0; attempt < 500 && !fs::exists(socket); ++attempt)
        ::usleep(10000);
    if (fs::exists(socket))
        m_address = "unix:path=" + socket.string();
}

SessionBus::~SessionBus()
{
    if (m_daemon && m_daemon->pid() > 0) {
        m_daemon->kill(SIGTERM);
        m_daemon->wait();
    }
}

std::vector<std::string> HostRun::console() const
{
    static const std::string prefix = "console: ";
    std::vector<std::string> lines;
    for (const auto& line : result.out) {
        if (line.text.rfind(prefix, 0) == 0)
            lines.push_back(line.text.substr(prefix.size()));
    }
    return lines;
}

int HostRun::countLog(const std::string& text) const
{
    int count = 0;
    for (const auto& line : result.err)
        count += line.text == text ? 1 : 0;
    return count;
}

int HostRun::countLogPrefix(const std::string& prefix) const { return static_cast<int>(logsWithPrefix(prefix).size()); }

std::vector<std::string> HostRun::logsWithPrefix(const std::string& prefix) const
{
    std::vector<std::string> lines;
    for (const auto& line : result.err) {
        if (line.text.rfind(prefix, 0) == 0)
            lines.push_back(line.text);
    }
    return lines;
}

HostRun runHost(const E2EWorkspace& workspace, const fs::path& bundle, const HostRunOptions& options)
{
    ChildProcess::Options child;
    child.program = TSR_E2E_HOST;
    child.arguments = { bundle.string(), "--headless", "--quit-after", std::to_string(options.quitAfterSeconds) };
    child.arguments.insert(child.arguments.end(), options.arguments.begin(), options.arguments.end());
    child.environment = workspace.environment();
    // Applied after the workspace's variables, so a caller's value replaces one of the same name.
    for (const auto& [name, value] : options.environment)
        child.environment[name] = value;
    // Without a bus of its own the program runs as a plain, non-unique application.
    if (!options.environment.count("DBUS_SESSION_BUS_ADDRESS"))
        child.unset.push_back("DBUS_SESSION_BUS_ADDRESS");
    // Leaves 30 seconds beyond the program's own limit, so that --quit-after can act first. With
    // the default of 60 this is 60000 + 30000 = 90000 ms.
    child.timeout = std::chrono::milliseconds(static_cast<long long>(options.quitAfterSeconds * 1000) + 30000);
    child.workingDirectory = workspace.root();
    return HostRun { ChildProcess::run(child, options.onLine) };
}

void expectPagePassed(const HostRun& run, int minimumPassed)
{
    static const std::regex done(R"(^DONE (\d+) passed, (\d+) failed$)");
    std::optional<std::pair<int, int>> counts;
    std::vector<std::string> failures;
    for (const auto& line : run.console()) {
        std::smatch match;
        // "DONE 12 passed, 0 failed" gives 12 and 0. If a page prints several such lines, the last
        // one counts.
        if (std::regex_match(line, match, done))
            counts = std::make_pair(std::stoi(match[1]), std::stoi(match[2]));
        if (line.rfind("FAIL ", 0) == 0)
            failures.push_back(line);
    }
    // Returns from this function only, not from the calling test, and protects the reads of counts
    // below.
    ASSERT_TRUE(counts.has_value()) << "the page never finished\n" << run.transcript();
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(failures.empty()) << failures.front() << "\n" << run.transcript();
    EXPECT_EQ(counts->second, 0) << run.transcript();
    EXPECT_GE(counts->first, minimumPassed) << run.transcript();
    EXPECT_TRUE(run.exitedCleanly()) << run.transcript();
}

} // namespace tsr::e2e
