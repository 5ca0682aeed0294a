// The file plugin in a real WebKitGTK page: the bundle in bundle/ runs its checks through
// tessara/file (js/file.js) and the real bridge, and shows a stored image through a
// "tsrfile" URL.
#include "E2EHarness.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/xattr.h>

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

// The copied bundle with another start page.
void setStartPage(const fs::path& bundle, const std::string& page)
{
    std::ifstream in(bundle / "config.xml");
    std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string attribute = "<content src=\"";
    const auto start = config.find(attribute);
    ASSERT_NE(start, std::string::npos);
    const auto value = start + attribute.size();
    config.replace(value, config.find('"', value) - value, page);
    std::ofstream(bundle / "config.xml") << config;
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string backupAttribute(const fs::path& path)
{
    char value[16] = {};
    const auto size = ::getxattr(path.c_str(), "user.xdg.robots.backup", value, sizeof value);
    return size < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(size));
}

std::vector<std::string> namesIn(const fs::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileEndToEnd, PageUsesFilesThroughTheBridgeAndTsrfileURLs)
{
    E2EWorkspace workspace;
    const fs::path bundle = copyFileBundle(workspace);
    HostRunOptions options;
    options.quitAfterSeconds = 240;
    const HostRun run = runHost(workspace, bundle, options);
    expectPagePassed(run, 9);
    for (const auto& line : run.console()) {
        if (line.rfind("MEMORY ", 0) == 0)
            std::printf("%s\n", line.c_str());
    }
    // The files the page wrote are where the application's directories are.
    EXPECT_TRUE(fs::exists(workspace.root() / "data/org.tessara.e2e.file/Library/files/notes.txt")) << run.transcript();
}

// Links that other programs left in the application's folders: the page reaches nothing
// outside a root through them, and files it writes again keep their backup exclusion.
TEST(FileEndToEnd, LinksOutOfARootNameNothingAndRewritesKeepAttributes)
{
    E2EWorkspace workspace;
    const fs::path bundle = copyFileBundle(workspace);
    setStartPage(bundle, "links.html");
    const fs::path outside = fs::canonical(workspace.root()) / "outside";
    const fs::path files = workspace.root() / "data/org.tessara.e2e.file/Library/files";
    fs::create_directories(outside);
    fs::create_directories(files / "album");
    std::ofstream(outside / "secret.txt") << "secret";
    // The page's 3 x 2 red PNG: it would show if the link were followed.
    std::ofstream(outside / "red.png", std::ios::binary)
        << std::string("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x03\x00\x00\x00\x02\x08\x02\x00\x00\x00\x12\x16\xf1\x4d\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x41\x0c\x70\x16\x00\x41\xd2\x05\xfb\x87\xf0\xb9\x48\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 73);
    fs::create_directory_symlink(outside, files / "out");
    fs::create_symlink(outside / "secret.txt", files / "secret.txt");
    fs::create_directory_symlink("album", files / "inside");
    fs::create_symlink(outside / "secret.txt", bundle / "www/leak.txt");

    const HostRun run = runHost(workspace, bundle);
    expectPagePassed(run, 3);
    EXPECT_EQ(namesIn(outside), (std::vector<std::string> { "red.png", "secret.txt" })) << run.transcript();
    EXPECT_EQ(readText(outside / "secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(files / "stolen.txt"));
    EXPECT_TRUE(fs::exists(files / "album/red.png"));

    std::ofstream(files / "probe") << "x";
    if (::setxattr((files / "probe").c_str(), "user.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user extended attributes";
    EXPECT_EQ(backupAttribute(files / "kept.txt"), "false");
    // Written in pieces by the page module and moved over the file.
    EXPECT_EQ(backupAttribute(files / "big.bin"), "false");
}

// A run killed in the middle of a large write leaves the pieces file of that write; the
// next start removes it, and the file the write was for is as it was.
TEST(FileEndToEnd, PiecesOfAKilledWriteAreRemovedAtTheNextStart)
{
    E2EWorkspace workspace;
    const fs::path bundle = copyFileBundle(workspace);
    const fs::path files = workspace.root() / "data/org.tessara.e2e.file/Library/files";

    setStartPage(bundle, "interrupted.html");
    HostRunOptions options;
    std::string reported;
    options.onLine = [&](ChildProcess& child, const OutputLine& line, bool isError) {
        const std::string step = "console: STEP pieces ";
        if (!isError && line.text.rfind(step, 0) == 0 && reported.empty()) {
            reported = line.text.substr(step.size());
            child.kill(SIGKILL);
        }
    };
    const HostRun killed = runHost(workspace, bundle, options);
    ASSERT_FALSE(reported.empty()) << killed.transcript();
    ASSERT_EQ(killed.result.signal, SIGKILL) << killed.transcript();
    ASSERT_TRUE(fs::exists(files / reported)) << killed.transcript();
    EXPECT_EQ(readText(files / "big.bin"), "old contents");

    setStartPage(bundle, "restarted.html");
    const HostRun next = runHost(workspace, bundle);
    expectPagePassed(next, 1);
    EXPECT_EQ(namesIn(files), std::vector<std::string> { "big.bin" }) << next.transcript();
    EXPECT_EQ(next.countLogPrefix("Removed "), 1) << next.transcript();
}

} // namespace
