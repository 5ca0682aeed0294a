// js/tessara.js itself, in a real WebKitGTK page: the self-test page plays the native side
// through a fake message handler, so it runs in a window whose only handler forwards the
// console.

#include "E2EHarness.h"

#include <csignal>
#include <fstream>
#include <gmock/gmock.h>
#include <regex>

namespace tsr::e2e {

namespace {

namespace fs = std::filesystem;

// The self-test page with the current bridge script beside it.
fs::path copySelfTestPage(const fs::path& target)
{
    fs::create_directories(target);
    fs::copy(sourceDirectory() / "tests/e2e/pages/bridge", target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy_file(sourceDirectory() / "js/tessara.js", target / "tessara.js", fs::copy_options::overwrite_existing);
    return target / "index.html";
}

int countChecks()
{
    std::ifstream file(sourceDirectory() / "tests/e2e/pages/bridge/test.js");
    std::string line;
    int count = 0;
    while (std::getline(file, line))
        count += line.rfind("  check('", 0) == 0 ? 1 : 0;
    return count;
}

} // namespace

TEST(E2EBridgeScript, SelfTestPassesInARealPage)
{
    E2EWorkspace workspace;
    const fs::path page = copySelfTestPage(workspace.root() / "page");
    ChildProcess::Options options;
    options.program = TSR_E2E_PAGE;
    options.arguments = { page.string(), "--timeout", "60" };
    options.environment = workspace.environment();
    options.timeout = std::chrono::seconds(90);
    const HostRun run { ChildProcess::run(options) };

    const int checks = countChecks();
    ASSERT_GT(checks, 10);
    const auto console = run.console();
    EXPECT_THAT(console, ::testing::Contains("DONE " + std::to_string(checks) + " passed, 0 failed")) << run.transcript();
    int passed = 0;
    for (const auto& line : console) {
        EXPECT_NE(line.rfind("FAIL ", 0), 0u) << line;
        passed += line.rfind("PASS ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(passed, checks) << run.transcript();
    EXPECT_TRUE(run.exitedCleanly()) << run.transcript();
}

// The page must not play the native side against a real bridge: in the real program, whose
// web view has the "tessara" handler, it refuses to run.
TEST(E2EBridgeScript, SelfTestRefusesToRunBesideARealBridge)
{
    E2EWorkspace workspace;
    const fs::path bundle = workspace.root() / "bundles/selftest";
    copySelfTestPage(bundle / "www");
    std::ofstream(bundle / "config.xml") << "<?xml version='1.0' encoding='utf-8'?>\n"
                                            "<widget id=\"org.tessara.e2e.selftest\"><content src=\"index.html\" /></widget>\n";
    std::ofstream(bundle / "Info.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                            "<key>CFBundleIdentifier</key><string>org.tessara.e2e.selftest</string>"
                                            "</dict></plist>\n";
    HostRunOptions options;
    options.quitAfterSeconds = 30;
    options.onLine = [](ChildProcess& child, const OutputLine& line, bool isError) {
        if (!isError && line.text.rfind("console: DONE ", 0) == 0)
            child.kill(SIGTERM);
    };
    const HostRun run = runHost(workspace, bundle, options);
    EXPECT_THAT(run.console(), ::testing::ElementsAre(::testing::StartsWith("FAIL setup: "), "DONE 0 passed, 1 failed"))
        << run.transcript();
}

} // namespace tsr::e2e
