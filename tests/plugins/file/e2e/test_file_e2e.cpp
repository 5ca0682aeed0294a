// The file plugin in a real WebKitGTK page: the bundle in bundle/ runs its checks through
// tessara/file (js/file.js) and the real bridge, and shows a stored image through a
// "tsrfile" URL.
#include "E2EHarness.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace tsr::e2e;
namespace fs = std::filesystem;

namespace {

fs::path copyFileBundle(const E2EWorkspace& workspace)
{
    const fs::path source = sourceDirectory() / "tests/plugins/file/e2e/bundle";
    const fs::path target = workspace.root() / "bundles/file";
    fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(target / "www/js");
    for (const auto& [from, to] : { std::pair { "js/tessara.js", "tessara.js" }, std::pair { "js/file.js", "file.js" },
             std::pair { "tests/e2e/bundles/common/e2e.js", "e2e.js" } })
        fs::copy_file(sourceDirectory() / from, target / "www/js" / to, fs::copy_options::overwrite_existing);
    return target;
}

TEST(FileEndToEnd, PageUsesFilesThroughTheBridgeAndTsrfileURLs)
{
    E2EWorkspace workspace;
    const fs::path bundle = copyFileBundle(workspace);
    HostRunOptions options;
    options.quitAfterSeconds = 240;
    const HostRun run = runHost(workspace, bundle, options);
    expectPagePassed(run, 12);
    // The three made-up or used transfer ids, and nothing else of the byte path, were refused.
    EXPECT_EQ(run.countLogPrefix("ERROR: Dropping command whose bytes did not arrive"), 3) << run.transcript();
    EXPECT_EQ(run.countLogPrefix("ERROR: Refusing"), 0) << run.transcript();
    EXPECT_EQ(run.countLogPrefix("ERROR: The byte path is not opened"), 0) << run.transcript();
    for (const auto& line : run.console()) {
        if (line.rfind("MEMORY ", 0) == 0)
            std::printf("%s\n", line.c_str());
    }
    // The files the page wrote are where the application's directories are.
    EXPECT_TRUE(fs::exists(workspace.root() / "data/org.tessara.e2e.file/Library/files/notes.txt")) << run.transcript();
}

} // namespace
