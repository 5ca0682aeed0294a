// A page loaded from files reads its bundle and not the rest of the user's files; whether the
// web process runs in WebKit's sandbox is said once.

#include "E2EHarness.h"

#include <fstream>

namespace tsr::e2e {

TEST(E2EFileAccess, FilePagesReadTheirBundleAndNothingElse)
{
    E2EWorkspace workspace;
    const auto outside = workspace.root() / "private" / "secret.txt";
    std::filesystem::create_directories(outside.parent_path());
    std::ofstream(outside) << "secret of the user\n";
    const auto bundle = workspace.copyBundle("file-access");
    std::ofstream(bundle / "www/outside.js") << "window.OUTSIDE = 'file://" << outside.string() << "';\n";

    const HostRun run = runHost(workspace, bundle);
    expectPagePassed(run, 3);
    // Either the sandbox runs, or the log says once why it does not.
    EXPECT_LE(run.countLogPrefix("The web process sandbox is off: "), 1) << run.transcript();
}

} // namespace tsr::e2e
