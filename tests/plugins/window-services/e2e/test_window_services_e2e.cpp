// The keyboard, status bar and toast plugins in real WebKitGTK pages in the desktop program:
// each bundle in bundles/ runs its checks through the page modules and the real bridge, and
// takes pictures of the window, which are checked here pixel by pixel and kept in the build
// folder (test-screenshots/window-services/) for people to look at.
#include "E2EHarness.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>

using namespace tsr::e2e;
namespace fs = std::filesystem;

namespace {

fs::path copyWindowBundle(const E2EWorkspace& workspace, const std::string& name, const std::vector<std::string>& modules)
{
    const fs::path source = sourceDirectory() / "tests/plugins/window-services/e2e/bundles" / name;
    const fs::path target = workspace.root() / "bundles" / name;
    fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(target / "www/js");
    std::vector<std::pair<fs::path, std::string>> files {
        { sourceDirectory() / "js/tessara.js", "tessara.js" },
        { sourceDirectory() / "tests/e2e/bundles/common/e2e.js", "e2e.js" },
        { sourceDirectory() / "tests/plugins/window-services/e2e/bundles/common.js", "window-probe.js" },
    };
    for (const auto& module : modules)
        files.emplace_back(sourceDirectory() / "js" / module, module);
    for (const auto& [from, to] : files)
        fs::copy_file(from, target / "www/js" / to, fs::copy_options::overwrite_existing);
    return target;
}

// Keeps the run's pictures where people can open them after the test.
void keepScreenshots(const E2EWorkspace& workspace, const std::string& prefix)
{
    const fs::path kept = fs::path(TSR_BUILD_DIR) / "test-screenshots/window-services";
    fs::create_directories(kept);
    for (const auto& entry : fs::directory_iterator(workspace.root())) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".png" && name.rfind(prefix, 0) == 0)
            fs::copy_file(entry.path(), kept / name, fs::copy_options::overwrite_existing);
    }
}

struct Pixel {
    int red;
    int green;
    int blue;
};

class Picture {
public:
    explicit Picture(const fs::path& file)
        : m_pixbuf(gdk_pixbuf_new_from_file(file.c_str(), nullptr), &g_object_unref)
    {
    }
    bool loaded() const { return m_pixbuf != nullptr; }
    int width() const { return gdk_pixbuf_get_width(m_pixbuf.get()); }
    int height() const { return gdk_pixbuf_get_height(m_pixbuf.get()); }
    Pixel at(int x, int y) const
    {
        const guchar* row = gdk_pixbuf_get_pixels(m_pixbuf.get()) + y * gdk_pixbuf_get_rowstride(m_pixbuf.get());
        const guchar* pixel = row + x * gdk_pixbuf_get_n_channels(m_pixbuf.get());
        return { pixel[0], pixel[1], pixel[2] };
    }
    // How many pixels of the rectangle are close to the colour.
    int count(int x0, int y0, int x1, int y1, Pixel color, int tolerance = 12) const
    {
        int found = 0;
        for (int y = std::max(0, y0); y < std::min(height(), y1); ++y) {
            for (int x = std::max(0, x0); x < std::min(width(), x1); ++x) {
                const Pixel p = at(x, y);
                if (std::abs(p.red - color.red) <= tolerance && std::abs(p.green - color.green) <= tolerance
                    && std::abs(p.blue - color.blue) <= tolerance)
                    ++found;
            }
        }
        return found;
    }

private:
    std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> m_pixbuf;
};

::testing::AssertionResult isColor(Pixel actual, Pixel expected, int tolerance = 12)
{
    if (std::abs(actual.red - expected.red) <= tolerance && std::abs(actual.green - expected.green) <= tolerance
        && std::abs(actual.blue - expected.blue) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "rgb(" << actual.red << "," << actual.green << "," << actual.blue
                                         << ") is not rgb(" << expected.red << "," << expected.green << ","
                                         << expected.blue << ")";
}

// The page's background and the toast's box after its fade to 0.8 over that background.
constexpr Pixel kPageGreen { 0xe8, 0xf0, 0xe0 };

TEST(WindowServicesEndToEnd, ToastsArePlacedDrawnTimedAndTapped)
{
    E2EWorkspace workspace;
    const fs::path bundle = copyWindowBundle(workspace, "toast", { "toast.js" });
    HostRunOptions options;
    options.quitAfterSeconds = 90;
    const HostRun run = runHost(workspace, bundle, options);
    keepScreenshots(workspace, "toast-");
    expectPagePassed(run, 7);

    // Each picture shows a dark box (black at 0.8 over the page) where the toast is, and the
    // page's own colour elsewhere.
    const Pixel box { static_cast<int>(0xe8 * 0.2), static_cast<int>(0xf0 * 0.2), static_cast<int>(0xe0 * 0.2) };
    for (const char* position : { "top", "center", "bottom" }) {
        Picture picture(workspace.root() / (std::string("toast-") + position + ".png"));
        ASSERT_TRUE(picture.loaded()) << position;
        const int h = picture.height();
        const int w = picture.width();
        const int top = position == std::string("top") ? 0 : position == std::string("center") ? h / 3 : 2 * h / 3;
        EXPECT_GT(picture.count(w / 4, top, 3 * w / 4, top + h / 3, box, 20), 500) << position;
        for (const char* other : { "top", "center", "bottom" }) {
            if (other == std::string(position))
                continue;
            const int otherTop = other == std::string("top") ? 0 : other == std::string("center") ? h / 3 : 2 * h / 3;
            EXPECT_EQ(picture.count(w / 4, otherTop + 4, 3 * w / 4, otherTop + h / 3 - 4, box, 20), 0)
                << position << " toast also shows in the " << other << " third";
        }
        EXPECT_TRUE(isColor(picture.at(2, h / 2), kPageGreen)) << position;
    }
}

TEST(WindowServicesEndToEnd, StatusBarIsTheWindowsHeaderBar)
{
    E2EWorkspace workspace;
    const fs::path bundle = copyWindowBundle(workspace, "statusbar", { "statusbar.js" });
    HostRunOptions options;
    options.quitAfterSeconds = 90;
    const HostRun run = runHost(workspace, bundle, options);
    keepScreenshots(workspace, "statusbar-");
    expectPagePassed(run, 6);

    // The bar's colour fills the top of the window; the page's colour starts below it.
    auto barColor = [&](const char* file) {
        Picture picture(workspace.root() / file);
        EXPECT_TRUE(picture.loaded()) << file;
        return picture.loaded() ? picture.at(4, 4) : Pixel { -1, -1, -1 };
    };
    EXPECT_TRUE(isColor(barColor("statusbar-336699.png"), { 0x33, 0x66, 0x99 }, 2));
    EXPECT_TRUE(isColor(barColor("statusbar-after-fff.png"), { 0x33, 0x66, 0x99 }, 2));
    EXPECT_TRUE(isColor(barColor("statusbar-ff0000.png"), { 0xff, 0, 0 }, 2));
    EXPECT_TRUE(isColor(barColor("statusbar-yellow-dark-text.png"), { 0xff, 0xff, 0 }, 2));
    // Hidden, the page fills the window from the top.
    EXPECT_TRUE(isColor(barColor("statusbar-hidden.png"), kPageGreen, 2));
    Picture shown(workspace.root() / "statusbar-336699.png");
    ASSERT_TRUE(shown.loaded());
    EXPECT_TRUE(isColor(shown.at(4, shown.height() / 2), kPageGreen, 2));
    // The light title on the blue bar, and the dark one on the yellow bar.
    EXPECT_GT(shown.count(0, 0, shown.width(), 30, { 0xff, 0xff, 0xff }, 30), 20);
    Picture yellow(workspace.root() / "statusbar-yellow-dark-text.png");
    ASSERT_TRUE(yellow.loaded());
    EXPECT_GT(yellow.count(0, 0, yellow.width(), 30, { 0, 0, 0 }, 60), 20);
}

TEST(WindowServicesEndToEnd, KeyboardFollowsTheWindowAndTheFocusedField)
{
    E2EWorkspace workspace;
    const fs::path bundle = copyWindowBundle(workspace, "keyboard", { "keyboard.js" });
    HostRunOptions options;
    options.quitAfterSeconds = 90;
    const HostRun run = runHost(workspace, bundle, options);
    expectPagePassed(run, 5);
    EXPECT_EQ(run.countLog("Showing keyboard not supported in iOS due to platform limitations."), 1) << run.transcript();
}

} // namespace
