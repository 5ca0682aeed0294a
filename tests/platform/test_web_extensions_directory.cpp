// Where the program finds the bridge's web process extension: installed beside it, or in the
// build tree.
#include "platform/gtk/WebExtensionsDirectory.h"

#include "../base/TempDirectory.h"

#include <gtest/gtest.h>

using namespace tsr::gtk;
namespace fs = std::filesystem;

TEST(WebExtensionsDirectory, TheFirstFolderHoldingTheModuleWins)
{
    tsr::testing::TempDirectory root;
    const fs::path installed = root.path() / "prefix/lib/tessara/web-extensions";
    const fs::path build = root.path() / "build/web-extensions";
    const fs::path empty = root.path() / "empty";
    const fs::path lookalike = root.path() / "lookalike";
    root.write(installed / WebExtensionsDirectory::kModuleName, "module");
    root.write(build / WebExtensionsDirectory::kModuleName, "module");
    fs::create_directories(empty);
    // A folder by the module's name is not the module.
    fs::create_directories(lookalike / WebExtensionsDirectory::kModuleName);
    struct Case {
        const char* what;
        std::vector<fs::path> candidates;
        std::optional<fs::path> found;
    } cases[] = {
        { "an installed program", { installed, build }, installed },
        { "a program in the build tree (nothing installed beside it)", { root.path() / "missing", build }, build },
        { "empty folders and lookalikes are passed over", { empty, lookalike, build }, build },
        { "nowhere", { empty, lookalike, root.path() / "missing" }, std::nullopt },
        { "no candidates", {}, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebExtensionsDirectory::find(c.candidates), c.found) << c.what;
}

TEST(WebExtensionsDirectory, AProgramLooksBesideItselfFirstAndThenInTheBuildTree)
{
    const auto candidates = WebExtensionsDirectory::candidates("/opt/app/bin/tessara-host");
    ASSERT_EQ(candidates.size(), 2u);
    // Installed: a folder under the prefix of the program's folder, never the program's own
    // folder or anything outside the prefix.
    const auto installed = candidates[0].string();
    EXPECT_EQ(installed.rfind("/opt/app/lib", 0), 0u) << installed;
    EXPECT_NE(installed.find("/tessara/web-extensions"), std::string::npos) << installed;
    // This test program lives in the build tree, where the build put the module.
    const auto found = WebExtensionsDirectory::forThisProgram();
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, candidates[1]);
    EXPECT_TRUE(fs::is_regular_file(*found / WebExtensionsDirectory::kModuleName));
}
