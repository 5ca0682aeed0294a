// The README's run command on the showcase bundle: headless with a private X server, a
// screenshot of the loaded page, and a clean quit.

#include "E2EHarness.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmock/gmock.h>
#include <set>

namespace tsr::e2e {

TEST(E2EShowcase, RunsHeadlessTakesAScreenshotAndQuits)
{
    E2EWorkspace workspace;
    const auto screenshot = workspace.root() / "shot.png";
    ChildProcess::Options options;
    options.program = sourceDirectory() / "tessara";
    options.arguments = { "run", "examples/showcase", "--headless", "--screenshot", screenshot.string(), "--quit-after", "5" };
    options.workingDirectory = sourceDirectory();
    options.environment = workspace.environment();
    options.environment["TESSARA_BUILD_DIR"] = TSR_BUILD_DIR;
    // No display: the program starts its own X server.
    options.unset = { "DISPLAY", "DBUS_SESSION_BUS_ADDRESS" };
    options.timeout = std::chrono::seconds(120);
    const HostRun run { ChildProcess::run(options) };

    ASSERT_TRUE(run.exitedCleanly()) << run.transcript();
    EXPECT_EQ(run.countLog("Screenshot saved to " + screenshot.string()), 1) << run.transcript();
    // The page got as far as its bridge.
    EXPECT_THAT(run.console(), ::testing::Not(::testing::IsEmpty())) << run.transcript();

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

} // namespace tsr::e2e
