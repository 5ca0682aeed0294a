// The application scheme serving a real page, and the navigation filter letting it load.

#include "E2EHarness.h"

namespace tsr::e2e {

TEST(E2EAppScheme, ServesStartPageFilesAbsolutePathsAndMissingFiles)
{
    E2EWorkspace workspace;
    const HostRun run = runHost(workspace, workspace.copyBundle("scheme"));
    expectPagePassed(run, 6);
    // The start page's file URL became the scheme's URL, and the filter let it through
    // without an allow-navigation entry.
    EXPECT_EQ(run.countLog("TestProbe: page loaded app://localhost/index.html"), 1) << run.transcript();
    EXPECT_EQ(run.countLogPrefix("ERROR Internal navigation rejected"), 0) << run.transcript();
}

} // namespace tsr::e2e
