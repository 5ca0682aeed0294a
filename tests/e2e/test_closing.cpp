// Ending the application from outside: its window closed by the window manager, SIGTERM and
// SIGINT. The page hears "resign" and "pause" and has the time to save (local storage, a
// plugin's background write, and what it does once the plugin has answered); then the
// plugins' termination hooks run and the temporary folder is emptied. Each run prints what
// the run before it saved.

#include "E2EHarness.h"
#include "WindowManager.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <regex>

namespace tsr::e2e {

namespace {

namespace fs = std::filesystem;

// Runs the closing bundle and ends it with `end` once its page is ready; returns the run and
// the token the page saves under.
struct ClosingRun {
    HostRun run;
    std::string token;
    std::string previous;
    std::string endError;
};

ClosingRun runAndEnd(const E2EWorkspace& workspace, const fs::path& bundle,
    const std::function<bool(ChildProcess&, std::string&)>& end)
{
    ClosingRun result;
    bool ended = false;
    HostRunOptions options;
    options.onLine = [&](ChildProcess& child, const OutputLine& line, bool isError) {
        if (isError || ended || line.text != "console: STEP ready")
            return;
        ended = true;
        if (!end(child, result.endError))
            child.kill(SIGKILL);
    };
    result.run = runHost(workspace, bundle, options);
    for (const auto& line : result.run.console()) {
        if (line.rfind("TOKEN ", 0) == 0)
            result.token = line.substr(6);
        if (line.rfind("PREVIOUS ", 0) == 0)
            result.previous = line.substr(9);
    }
    return result;
}

std::vector<std::string> events(const HostRun& run)
{
    std::vector<std::string> found;
    for (const auto& line : run.console()) {
        if (line.rfind("EVENT ", 0) == 0)
            found.push_back(line.substr(6));
    }
    return found;
}

fs::path temporaryFolder(const E2EWorkspace& workspace)
{
    return workspace.root() / "runtime" / "org.tessara.e2e.closing-tmp";
}

// What a run must show when it was ended from outside: the events in order, the save done
// before the end, the plugins' hook, an empty temporary folder and a clean exit.
void expectEndedWell(const ClosingRun& ended, const E2EWorkspace& workspace)
{
    ASSERT_TRUE(ended.endError.empty()) << ended.endError << "\n" << ended.run.transcript();
    EXPECT_TRUE(ended.run.exitedCleanly()) << ended.run.transcript();
    ASSERT_FALSE(ended.token.empty()) << ended.run.transcript();
    // An active window goes: "resign", then "pause", once.
    const auto seen = events(ended.run);
    ASSERT_GE(seen.size(), 2u) << ended.run.transcript();
    EXPECT_EQ(std::vector<std::string>(seen.end() - 2, seen.end()), (std::vector<std::string> { "resign", "pause" }))
        << ended.run.transcript();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "pause"), 1) << ended.run.transcript();
    // The plugin's answer reached the page, which saved again, all before the end.
    EXPECT_THAT(ended.run.console(), ::testing::Contains("SAVED " + ended.token)) << ended.run.transcript();
    EXPECT_EQ(ended.run.countLog("TSREcho: onAppTerminate"), 1) << ended.run.transcript();
    std::error_code error;
    EXPECT_FALSE(fs::exists(temporaryFolder(workspace) / "leftover.txt", error)) << ended.run.transcript();
}

std::string savedBy(const std::string& token)
{
    return "saved=" + token + " confirmed=" + token + " document=" + token;
}

} // namespace

TEST(E2EClosing, ThePageSavesBeforeTheApplicationEnds)
{
    E2EWorkspace workspace;
    const fs::path bundle = workspace.copyBundle("closing");

    // The window manager closes the window.
    const ClosingRun closed = runAndEnd(workspace, bundle,
        [](ChildProcess& child, std::string& error) { return closeWindowOfProcess(child.pid(), error); });
    EXPECT_EQ(closed.previous, "saved=null confirmed=null document=null") << closed.run.transcript();
    expectEndedWell(closed, workspace);

    // A service manager stops it.
    const ClosingRun terminated = runAndEnd(workspace, bundle, [](ChildProcess& child, std::string&) {
        return ::kill(child.pid(), SIGTERM) == 0;
    });
    EXPECT_EQ(terminated.previous, savedBy(closed.token)) << terminated.run.transcript();
    expectEndedWell(terminated, workspace);
    EXPECT_EQ(terminated.run.countLog("Termination requested by a signal: the application ends"), 1);

    // An interrupt sent to the program (kill -INT).
    const ClosingRun interrupted = runAndEnd(workspace, bundle, [](ChildProcess& child, std::string&) {
        return ::kill(child.pid(), SIGINT) == 0;
    });
    EXPECT_EQ(interrupted.previous, savedBy(terminated.token)) << interrupted.run.transcript();
    expectEndedWell(interrupted, workspace);
}

// The end of a session: every process of the user gets SIGTERM at once, the page's web
// process too. The page cannot save any more; the application still ends at once and
// cleanly, without loading the page again on its way out.
TEST(E2EClosing, TheWholeSessionEnding)
{
    E2EWorkspace workspace;
    const fs::path bundle = workspace.copyBundle("closing");
    const ClosingRun ended = runAndEnd(workspace, bundle, [](ChildProcess& child, std::string&) {
        child.kill(SIGTERM); // the program's whole process group
        return true;
    });
    EXPECT_TRUE(ended.run.exitedCleanly()) << ended.run.transcript();
    const auto console = ended.run.console();
    EXPECT_EQ(std::count(console.begin(), console.end(), "STEP ready"), 1) << ended.run.transcript();
    EXPECT_EQ(ended.run.countLog("The page's process ended while the application ends; the page is not loaded again"), 1)
        << ended.run.transcript();
    EXPECT_EQ(ended.run.countLog("TSREcho: onAppTerminate"), 1) << ended.run.transcript();
    EXPECT_EQ(ended.run.countLog("A second termination request arrived: ending without waiting for the page"), 0)
        << ended.run.transcript();
}

} // namespace tsr::e2e
