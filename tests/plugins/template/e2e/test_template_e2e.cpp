// The template plugin in a real WebKitGTK page of the desktop program: registered by the
// build alone (its folder), answering the page, and showing its text in the window's title.
#include "E2EHarness.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

using namespace tsr::e2e;
namespace fs = std::filesystem;

namespace {

// Builds the bundle in the workspace in two layers: the test's own folder first, then the scripts
// from the source tree, so the page runs the plugin's current JavaScript rather than a stored
// copy. Returns the folder that runHost loads.
fs::path copyTemplateBundle(const E2EWorkspace& workspace)
{
    const fs::path target = workspace.root() / "bundles/template";
    fs::copy(sourceDirectory() / "tests/plugins/template/e2e/bundle", target,
        fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(target / "www/js");
    // Each pair is a path below the source directory and the file's name in www/js; an existing
    // file of that name is replaced.
    for (const auto& [from, to] : { std::pair { "js/tessara.js", "tessara.js" }, std::pair { "js/template.js", "template.js" },
             std::pair { "tests/e2e/bundles/common/e2e.js", "e2e.js" } })
        fs::copy_file(sourceDirectory() / from, target / "www/js" / to, fs::copy_options::overwrite_existing);
    return target;
}

TEST(TemplateEndToEnd, AnswersThePageAndShowsItsTextAsTheWindowTitle)
{
    E2EWorkspace workspace;
    const fs::path bundle = copyTemplateBundle(workspace);
    std::optional<ChildResult> windows;
    HostRunOptions options;
    options.onLine = [&](ChildProcess&, const OutputLine& line, bool isError) {
        // The window list has to be taken here, while the host still runs, as the window is gone
        // once runHost returns. Without DISPLAY the optional stays empty and the ASSERT below
        // fails.
        if (!isError && line.text == "console: STEP title set" && std::getenv("DISPLAY")) {
            ChildProcess::Options list;
            list.program = "/usr/bin/xwininfo";
            list.arguments = { "-root", "-tree" };
            windows = ChildProcess::run(list);
        }
    };
    const HostRun run = runHost(workspace, bundle, options);
    expectPagePassed(run, 3);
    ASSERT_TRUE(windows.has_value()) << "the page never said the title was set, or there is no display\n" << run.transcript();
    // xwininfo prints window names in quotes, so with the quotes in the search text only a whole
    // title matches, not a longer one containing it.
    EXPECT_NE(windows->transcript().find("\"Shown by the template plugin\""), std::string::npos) << windows->transcript();
}

} // namespace
