// A start page that does not exist: the error text inline, or the configured error page.

#include "E2EHarness.h"

#include <algorithm>

namespace tsr::e2e {

namespace {

const std::string kErrorText = "ERROR: Start Page at 'www/missing.html' was not found.";

} // namespace

TEST(E2EStartPage, MissingStartPageShowsTheErrorTextInline)
{
    E2EWorkspace workspace;
    const HostRun run = runHost(workspace, workspace.copyBundle("missing-start"));
    EXPECT_TRUE(run.exitedCleanly()) << run.transcript();
    EXPECT_EQ(run.countLog(kErrorText), 1) << run.transcript();
    // The inline page has no address of its own, and its body is the text with one blank
    // on each side.
    EXPECT_EQ(run.countLog("TestProbe: page loaded about:blank"), 1) << run.transcript();
    EXPECT_EQ(run.countLog("TestProbe: page text:  " + kErrorText + " "), 1) << run.transcript();
    EXPECT_EQ(run.countLogPrefix("TestProbe: page loaded"), 1) << run.transcript();
}

TEST(E2EStartPage, MissingStartPageLoadsTheErrorUrlWithTheReason)
{
    E2EWorkspace workspace;
    const auto bundle = workspace.copyBundle("error-url");
    const HostRun run = runHost(workspace, bundle);
    EXPECT_TRUE(run.exitedCleanly()) << run.transcript();
    const auto lines = run.result.errLines();
    auto reported = std::find(lines.begin(), lines.end(), kErrorText);
    ASSERT_NE(reported, lines.end()) << run.transcript();
    // The next line is the error page's address, with the reason as its "error" parameter.
    ASSERT_NE(reported + 1, lines.end()) << run.transcript();
    const std::string errorPage = *(reported + 1);
    const std::string expectedStart = "file://" + (bundle / "www/error.html").string() + "?error=ERROR";
    EXPECT_EQ(errorPage.rfind(expectedStart, 0), 0u) << errorPage;
    EXPECT_EQ(errorPage.find(' '), std::string::npos) << "the reason is not escaped: " << errorPage;
    // The web view reports the address in its own normal form (it escapes the quotes).
    const auto loaded = run.logsWithPrefix("TestProbe: page loaded ");
    ASSERT_EQ(loaded.size(), 1u) << run.transcript();
    EXPECT_EQ(loaded[0].rfind("TestProbe: page loaded " + expectedStart, 0), 0u) << loaded[0];
    // The error page read the reason back from its address.
    // The page's text ends in two line breaks, which the log writes escaped.
    EXPECT_EQ(run.countLog("TestProbe: page text: " + kErrorText + "\\n\\n"), 1) << run.transcript();
}

// A start page on the application scheme that no plugin may allow: the window stays empty,
// and the log says why and what config.xml needs, once.
TEST(E2EStartPage, StartPageNoPluginAllowsSaysWhatToAdd)
{
    E2EWorkspace workspace;
    HostRunOptions options;
    options.quitAfterSeconds = 4;
    const HostRun run = runHost(workspace, workspace.copyBundle("no-filter"), options);
    EXPECT_TRUE(run.exitedCleanly()) << run.transcript();
    const auto lines = run.logsWithPrefix("ERROR: The start page app://localhost/index.html was not loaded: ");
    ASSERT_EQ(lines.size(), 1u) << run.transcript();
    EXPECT_NE(lines[0].find("Add the navigation filter to config.xml"), std::string::npos) << lines[0];
    EXPECT_EQ(run.countLogPrefix("TestProbe: page loaded"), 0) << run.transcript();
    const auto console = run.console();
    EXPECT_EQ(std::count(console.begin(), console.end(), "LOADED"), 0) << run.transcript();
}

} // namespace tsr::e2e
