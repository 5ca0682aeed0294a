// The camera plugin in a real WebKitGTK page: the capture window shows GStreamer's test
// source, the camera probe plays the user, GeoClue is a mock on a private bus and the
// desktop's privacy settings are a script that writes down how it was called.
#include "../GeoClueMock.h"
#include "../CameraTestPictures.h"
#include "E2EHarness.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace tsr::e2e;
namespace fs = std::filesystem;

namespace {

// Assembles the page in the workspace, so the source tree is not changed: the bundle first, then
// the scripts it shares with the rest of the program, then a generated setup.js with the mode and
// the picture's path.
fs::path copyCameraBundle(const E2EWorkspace& workspace, const std::string& mode, const fs::path& picture)
{
    const fs::path source = sourceDirectory() / "tests/plugins/camera/e2e/bundle";
    const fs::path target = workspace.root() / "bundles/camera";
    fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(target / "www/js");
    for (const auto& [from, to] : { std::pair { "js/tessara.js", "tessara.js" }, std::pair { "js/file.js", "file.js" },
             std::pair { "js/camera.js", "camera.js" }, std::pair { "tests/e2e/bundles/common/e2e.js", "e2e.js" } })
        fs::copy_file(sourceDirectory() / from, target / "www/js" / to, fs::copy_options::overwrite_existing);
    // Both values go into single-quoted script strings without escaping, so neither may hold a
    // quote or a backslash. The temporary stream closes at the end of the statement, which puts
    // the file on disk.
    std::ofstream(target / "www/setup.js") << "window.TEST_MODE = '" << mode << "';\nwindow.TEST_PICTURE = '" << picture.string() << "';\n";
    // setup.js runs before the checks.
    std::ifstream in(target / "www/index.html");
    std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Replacing zero characters inserts the setup tag before the test tag. The page must contain
    // that exact test tag, or find returns npos and replace throws.
    html.replace(html.find("<script src=\"test.js\">"), 0, "<script src=\"setup.js\"></script>\n");
    std::ofstream(target / "www/index.html") << html;
    return target;
}

fs::path writeLibraryPicture(const E2EWorkspace& workspace)
{
    const fs::path folder = workspace.root() / "pictures";
    fs::create_directories(folder);
    const tsr::Bytes jpeg = tsr::testing::quadrantJpeg(64, 32, 6);
    std::ofstream(folder / "tilted.jpg", std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    return folder / "tilted.jpg";
}

HostRunOptions cameraOptions(const E2EWorkspace& workspace, const std::string& testSource)
{
    HostRunOptions options;
    options.quitAfterSeconds = 120;
    options.environment["TESSARA_CAMERA_TEST_SOURCE"] = testSource;
    options.environment["XDG_PICTURES_DIR"] = (workspace.root() / "pictures").string();
    // Keeps GTK's own file chooser inside the program, where the camera probe can find it; a
    // portal's chooser would belong to another process.
    options.environment["GTK_USE_PORTAL"] = "0";
    // Handed on only when set, so that the probe in the host program saves its pictures in the
    // same folder.
    if (const char* shots = std::getenv("TSR_CAMERA_SHOTS"))
        options.environment["TSR_CAMERA_SHOTS"] = shots;
    return options;
}

TEST(CameraEndToEnd, TestCameraLibraryChooserGeoClueAndCleanup)
{
    E2EWorkspace workspace;
    const fs::path picture = writeLibraryPicture(workspace);
    // Declared in the test's own scope, so the mock lives until after runHost has returned.
    tsr::testing::GeoClueMock geoclue(
        R"({"latitude": -33.8568, "longitude": 151.2153, "altitude": 12.5, "timestamp": 1700000000, "desktop_id": "org.tessara.e2e.camera"})");
    ASSERT_TRUE(geoclue.ready()) << "the GeoClue mock did not start";
    HostRunOptions options = cameraOptions(workspace, "smpte,red");
    options.environment["DBUS_SYSTEM_BUS_ADDRESS"] = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const HostRun run = runHost(workspace, copyCameraBundle(workspace, "camera", picture), options);
    expectPagePassed(run, 5);
}

TEST(CameraEndToEnd, RefusedCameraShowsTheAlertAndOpensThePrivacySettings)
{
    E2EWorkspace workspace;
    const fs::path picture = writeLibraryPicture(workspace);
    // The desktop's settings program, as the plugin finds it in PATH.
    const fs::path bin = workspace.root() / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "gnome-control-center") << "#!/bin/sh\necho \"$@\" > '" << (workspace.root() / "settings.log").string() << "'\n";
    // Without the execute permission the script could not be started from PATH.
    fs::permissions(bin / "gnome-control-center", fs::perms::owner_all);
    HostRunOptions options = cameraOptions(workspace, "refused");
    // The workspace folder goes first so that the script is found before an installed settings
    // program; the rest of PATH stays for everything else the host starts.
    options.environment["PATH"] = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    const HostRun run = runHost(workspace, copyCameraBundle(workspace, "refused", picture), options);
    expectPagePassed(run, 1);
    std::ifstream log(workspace.root() / "settings.log");
    std::string line;
    std::getline(log, line);
    // If the program was not called there is no log, the line stays empty and this check fails.
    EXPECT_EQ(line, "camera") << run.transcript();
}

} // namespace
