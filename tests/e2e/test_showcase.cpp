// The README's run command on the showcase bundle: headless with a private X server, a
// screenshot of the loaded page, and a clean quit.

#include "E2EHarness.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmock/gmock.h>
#include <fstream>
#include <set>

namespace tsr::e2e {

namespace {

namespace fs = std::filesystem;

HostRun runCommand(const E2EWorkspace& workspace, const std::vector<std::string>& arguments)
{
    ChildProcess::Options options;
    options.program = sourceDirectory() / "tessara";
    options.arguments = arguments;
    options.workingDirectory = sourceDirectory();
    options.environment = workspace.environment();
    options.environment["TESSARA_BUILD_DIR"] = TSR_BUILD_DIR;
    // No display: the program starts its own X server.
    options.unset = { "DISPLAY", "DBUS_SESSION_BUS_ADDRESS" };
    options.timeout = std::chrono::seconds(120);
    return HostRun { ChildProcess::run(options) };
}

// Every file and folder beneath the directory, with each file's size.
std::set<std::string> treeOf(const fs::path& directory)
{
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        std::string line = fs::relative(entry.path(), directory).string();
        if (entry.is_regular_file())
            line += " " + std::to_string(entry.file_size());
        entries.insert(line);
    }
    return entries;
}

} // namespace

TEST(E2EShowcase, RunsHeadlessTakesAScreenshotAndQuits)
{
    E2EWorkspace workspace;
    const auto screenshot = workspace.root() / "shot.png";
    const HostRun run = runCommand(
        workspace, { "run", "examples/showcase", "--headless", "--screenshot", screenshot.string(), "--quit-after", "5" });

    ASSERT_TRUE(run.exitedCleanly()) << run.transcript();
    EXPECT_EQ(run.countLog("Screenshot saved to " + screenshot.string()), 1) << run.transcript();
    // The page got as far as its bridge, and its first call, made at start, was answered by
    // a service the program ships: no error at all in the log.
    EXPECT_THAT(run.console(), ::testing::Contains(::testing::StartsWith("device info: {"))) << run.transcript();
    EXPECT_THAT(run.result.errLines(), ::testing::Not(::testing::Contains(::testing::HasSubstr("ERROR"))))
        << run.transcript();

    GError* error = nullptr;
    GdkPixbuf* image = gdk_pixbuf_new_from_file(screenshot.c_str(), &error);
    ASSERT_NE(image, nullptr) << (error ? error->message : "no image");
    const int width = gdk_pixbuf_get_width(image);
    const int height = gdk_pixbuf_get_height(image);
    EXPECT_GE(width, 320);
    EXPECT_GE(height, 240);
    // A rendered page, not an empty or single-colour window: text and controls give it many
    // colours.
    std::set<std::uint32_t> colours;
    const guchar* pixels = gdk_pixbuf_get_pixels(image);
    const int stride = gdk_pixbuf_get_rowstride(image);
    const int channels = gdk_pixbuf_get_n_channels(image);
    for (int y = 0; y < height; y += 2) {
        for (int x = 0; x < width; x += 2) {
            const guchar* pixel = pixels + y * stride + x * channels;
            colours.insert((pixel[0] << 16) | (pixel[1] << 8) | pixel[2]);
        }
    }
    EXPECT_GE(colours.size(), 16u) << "the screenshot has only " << colours.size() << " colours";
    g_object_unref(image);
}

// A bundle without the bridge script runs with the program's own, and stays as it was.
TEST(E2EShowcase, RunGivesABundleWithoutTheBridgeScriptTheProgramsOwnAndWritesNothingIntoIt)
{
    E2EWorkspace workspace;
    const fs::path bundle = workspace.root() / "plain";
    fs::create_directories(bundle / "www");
    std::ofstream(bundle / "config.xml")
        << "<?xml version='1.0' encoding='utf-8'?>\n<widget id=\"org.tessara.e2e.plain\" version=\"1.0.0\">"
           "<name>Plain</name><content src=\"index.html\" /><preference name=\"scheme\" value=\"app\" />"
           "<feature name=\"IntentAndNavigationFilter\"><param name=\"ios-package\" "
           "value=\"TSRIntentAndNavigationFilter\" /><param name=\"onload\" value=\"true\" /></feature>"
           "<feature name=\"Device\"><param name=\"ios-package\" value=\"TSRDevice\" /></feature></widget>\n";
    std::ofstream(bundle / "www/index.html")
        << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script src=\"js/tessara.js\"></script></head><body><script>"
           "document.addEventListener('deviceready', function () {"
           "  tessara.exec(function (info) { console.log('BRIDGE ' + info.platform); },"
           "    function (error) { console.log('FAILED ' + JSON.stringify(error)); }, 'Device', 'getDeviceInfo', []);"
           "});</script></body></html>\n";
    const auto before = treeOf(bundle);

    const HostRun run = runCommand(workspace, { "run", bundle.string(), "--headless", "--quit-after", "4" });
    EXPECT_TRUE(run.exitedCleanly()) << run.transcript();
    EXPECT_THAT(run.console(), ::testing::Contains("BRIDGE Linux")) << run.transcript();
    EXPECT_EQ(treeOf(bundle), before);
}

} // namespace tsr::e2e
