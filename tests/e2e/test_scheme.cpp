// The application scheme serving a real page, and the navigation filter letting it load.

#include "E2EHarness.h"

#include <fstream>

namespace tsr::e2e {

TEST(E2EAppScheme, ServesStartPageFilesAbsolutePathsAndMissingFiles)
{
    E2EWorkspace workspace;
    const auto bundle = workspace.copyBundle("scheme");
    // For the page's checks of ".." and links: an empty folder to climb from, and a link to
    // a folder of the bundle beside the web folder, as a bundle may share its page modules.
    std::filesystem::create_directories(bundle / "www/sub");
    std::filesystem::create_directories(bundle / "shared");
    std::ofstream(bundle / "shared/module.js") << "// shared";
    std::filesystem::create_directory_symlink("../shared", bundle / "www/shared");
    const HostRun run = runHost(workspace, bundle);
    expectPagePassed(run, 7);
    // The start page's file URL became the scheme's URL, and the filter let it through
    // without an allow-navigation entry.
    EXPECT_EQ(run.countLog("TestProbe: page loaded app://localhost/index.html"), 1) << run.transcript();
    EXPECT_EQ(run.countLogPrefix("ERROR Internal navigation rejected"), 0) << run.transcript();
}

} // namespace tsr::e2e
