// The alternate engine in a real page: the lumen origin, its asset handler, audio from the
// page scheme, and snapshot switching kept across launches until a new application version.

#include "E2EHarness.h"

#include <algorithm>
#include <fstream>

namespace tsr::e2e {

namespace fs = std::filesystem;

namespace {

bool hasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void writeFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

} // namespace

TEST(E2EAltEngine, OriginAssetsMediaAndSnapshotsAcrossLaunches)
{
    E2EWorkspace workspace;
    const fs::path bundle = workspace.copyBundle("alt-engine");
    const fs::path www = bundle / "www";
    const fs::path snapshot
        = workspace.root() / "data/org.tessara.e2e.altengine/Library/NoCloud/lumen_built_snapshots/snap1";
    fs::create_directories(snapshot);
    fs::copy(bundle / "snapshot", snapshot, fs::copy_options::recursive);
    fs::create_directories(snapshot / "js");
    fs::copy_file(www / "js/tessara.js", snapshot / "js/tessara.js");
    fs::copy_file(www / "js/e2e.js", snapshot / "js/e2e.js");
    writeFile(www / "snapshot-path.txt", snapshot.string());

    // First launch: the bundle's page passes its checks, switches to the snapshot and the
    // snapshot keeps itself.
    const HostRun first = runHost(workspace, bundle);
    expectPagePassed(first, 3);
    const auto firstLines = first.console();
    EXPECT_TRUE(hasLine(firstLines, "STEP bundle base=" + www.string())) << first.transcript();
    EXPECT_TRUE(hasLine(firstLines, "STEP switching to " + snapshot.string())) << first.transcript();
    EXPECT_TRUE(hasLine(firstLines, "STEP snapshot base=" + snapshot.string())) << first.transcript();
    EXPECT_TRUE(hasLine(firstLines, "STEP persisted")) << first.transcript();
    EXPECT_EQ(std::count_if(firstLines.begin(), firstLines.end(), [](const std::string& line) {
        return line.rfind("DONE ", 0) == 0 && line.find(", 0 failed") != std::string::npos;
    }), 2) << first.transcript();
    EXPECT_EQ(first.countLog("Using Lumen WKWebView"), 1) << first.transcript();

    // Second launch: straight into the snapshot.
    const HostRun second = runHost(workspace, bundle);
    expectPagePassed(second, 3);
    const auto secondLines = second.console();
    EXPECT_TRUE(hasLine(secondLines, "STEP snapshot base=" + snapshot.string())) << second.transcript();
    EXPECT_TRUE(hasLine(secondLines, "STEP relaunched into the snapshot, phase persisted")) << second.transcript();
    EXPECT_EQ(second.countLogPrefix("TestProbe: page loaded "), 1) << second.transcript();

    // A new application version starts from the bundle again.
    {
        std::ifstream in(bundle / "Info.plist");
        std::string plist((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string from = "<string>1</string>";
        plist.replace(plist.find(from), from.size(), "<string>2</string>");
        writeFile(bundle / "Info.plist", plist);
    }
    const HostRun third = runHost(workspace, bundle);
    expectPagePassed(third, 7);
    const auto thirdLines = third.console();
    EXPECT_TRUE(hasLine(thirdLines, "STEP bundle base=" + www.string())) << third.transcript();
    EXPECT_FALSE(hasLine(thirdLines, "STEP switching to " + snapshot.string())) << third.transcript();
}

} // namespace tsr::e2e
