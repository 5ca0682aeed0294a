// The navigation policy in a real page: links tapped by the user, a redirect by script and
// an intent, with the intent and navigation filter deciding.

#include "E2EHarness.h"

#include <gmock/gmock.h>

namespace tsr::e2e {

TEST(E2ENavigation, RefusesOutsideLinksWithTheirLogLinesAndHandsIntentsToTheOpener)
{
    E2EWorkspace workspace;
    const HostRun run = runHost(workspace, workspace.copyBundle("navigation"));
    expectPagePassed(run, 1);
    const auto console = run.console();
    // The first page finished its four checks before the tapped link replaced it.
    EXPECT_THAT(console, ::testing::Contains("DONE 4 passed, 0 failed")) << run.transcript();
    EXPECT_THAT(console, ::testing::Contains("PASS a tapped link to a file of the application loads it"))
        << run.transcript();

    const std::string tapped = "https://example.invalid/tapped";
    const std::string redirected = "https://example.invalid/redirected";
    // A link the user tapped is refused with both lines.
    EXPECT_EQ(run.countLog("ERROR Internal navigation rejected - <allow-navigation> not set for url='" + tapped + "'"), 1)
        << run.transcript();
    EXPECT_EQ(run.countLog("ERROR External navigation rejected - <allow-intent> not set for url='" + tapped + "'"), 1)
        << run.transcript();
    // A page that redirects itself gets only the first.
    EXPECT_EQ(run.countLog("ERROR Internal navigation rejected - <allow-navigation> not set for url='" + redirected + "'"),
        1)
        << run.transcript();
    EXPECT_EQ(run.countLog("ERROR External navigation rejected - <allow-intent> not set for url='" + redirected + "'"),
        0)
        << run.transcript();
    // Nothing else was refused: the file start page and the second page passed the filter
    // through its initial "file://" entry.
    EXPECT_EQ(run.countLogPrefix("ERROR Internal navigation rejected"), 2) << run.transcript();
    EXPECT_EQ(run.countLogPrefix("ERROR External navigation rejected"), 1) << run.transcript();
    // The tel: link went to the desktop's handler for its scheme, once, and was neither
    // refused nor loaded.
    EXPECT_EQ(workspace.openedURLs(), std::vector<std::string> { "OPENED tel:+15550100" }) << run.transcript();
    EXPECT_EQ(run.countLogPrefix("ERROR: could not open"), 0) << run.transcript();
    for (const auto& line : run.logsWithPrefix("ERROR ")) {
        EXPECT_EQ(line.find("tel:"), std::string::npos) << line;
    }
    // Nothing but the application's own file pages was loaded.
    for (const auto& line : run.logsWithPrefix("TestProbe: page loaded ")) {
        EXPECT_EQ(line.rfind("TestProbe: page loaded file://", 0), 0u) << line;
    }
    EXPECT_GE(run.countLogPrefix("TestProbe: page loaded "), 1) << run.transcript();
}

} // namespace tsr::e2e
