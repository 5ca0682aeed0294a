// A page loaded from files reads its bundle and not the rest of the user's files; whether the
// web process runs in WebKit's sandbox is said once.

#include "E2EHarness.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tsr::e2e {

namespace {

// The compiled rule files in the applications' caches of the workspace.
std::vector<std::filesystem::path> storedRules(const E2EWorkspace& workspace)
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(workspace.root() / "cache", error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file() && it->path().parent_path().filename() == "ContentRules")
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The file-access bundle, told where a file of the user outside the application's folders is.
std::filesystem::path fileAccessBundle(E2EWorkspace& workspace)
{
    const auto outside = workspace.root() / "private" / "secret.txt";
    std::filesystem::create_directories(outside.parent_path());
    std::ofstream(outside) << "secret of the user\n";
    const auto bundle = workspace.copyBundle("file-access");
    std::ofstream(bundle / "www/outside.js") << "window.OUTSIDE = 'file://" << outside.string() << "';\n";
    return bundle;
}

} // namespace

TEST(E2EFileAccess, FilePagesReadTheirBundleAndNothingElse)
{
    E2EWorkspace workspace;
    const auto bundle = fileAccessBundle(workspace);

    const HostRun run = runHost(workspace, bundle);
    expectPagePassed(run, 3);
    // Either the sandbox runs, or the log says once why it does not.
    EXPECT_LE(run.countLogPrefix("The web process sandbox is off: "), 1) << run.transcript();

    // The rules are kept, compiled, in the application's cache; the next start loads them
    // instead of compiling them again, and they still keep the page inside.
    const auto stored = storedRules(workspace);
    ASSERT_EQ(stored.size(), 1u) << run.transcript();
    const auto compiledAt = std::filesystem::last_write_time(stored.front());
    const HostRun again = runHost(workspace, bundle);
    expectPagePassed(again, 3);
    EXPECT_EQ(storedRules(workspace), stored);
    EXPECT_EQ(std::filesystem::last_write_time(stored.front()), compiledAt);

    // The same application from another folder reads other folders: its rules are compiled
    // and the ones of the old folder are removed.
    const auto moved = workspace.root() / "bundles" / "file-access-moved";
    std::filesystem::copy(bundle, moved, std::filesystem::copy_options::recursive);
    const HostRun elsewhere = runHost(workspace, moved);
    expectPagePassed(elsewhere, 3);
    const auto afterMove = storedRules(workspace);
    ASSERT_EQ(afterMove.size(), 1u) << elsewhere.transcript();
    EXPECT_NE(afterMove.front(), stored.front());
}

// Where the web process cannot run in the sandbox, the rules alone keep file pages inside,
// and the log says why the sandbox is off.
TEST(E2EFileAccess, WithoutTheSandboxFilePagesStillReadOnlyTheirBundle)
{
    E2EWorkspace workspace;
    const auto bundle = fileAccessBundle(workspace);

    HostRunOptions options;
    // The switch WebKit itself reads; the program's check reads it too.
    options.environment["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1";
    const HostRun run = runHost(workspace, bundle, options);
    expectPagePassed(run, 3);
    EXPECT_EQ(run.countLog("The web process sandbox is off: WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set"), 1)
        << run.transcript();
}

} // namespace tsr::e2e
