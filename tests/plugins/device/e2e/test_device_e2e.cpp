// The device and badge plugins in a real WebKitGTK page (bundle/www/test.js), with the
// program's system and session bus a private bus carrying mocked NetworkManager and
// ModemManager, and the bundle installed with `tessara install` into the run's private
// XDG folders, so that `gio open` of a URL with the bundle's scheme reaches the running
// page through its desktop entry.
#include "E2EHarness.h"
#include "dbus/PrivateBus.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace tsr::e2e;
using tsr::testing::PrivateBus;
namespace fs = std::filesystem;

namespace {

constexpr const char* kNM = "org.freedesktop.NetworkManager";
constexpr const char* kNMPath = "/org/freedesktop/NetworkManager";
// The installed desktop entry, the D-Bus service file and the window class are all checked against
// this id.
constexpr const char* kApplicationId = "org.tessara.e2e.device";
constexpr std::uint32_t kLte = 1u << 14;

// Builds the bundle in the workspace, so the source tree stays untouched, and returns its folder.
// The install, the run and the uninstall all use this same path.
fs::path copyDeviceBundle(const E2EWorkspace& workspace)
{
    const fs::path source = sourceDirectory() / "tests/plugins/device/e2e/bundle";
    // A space in the folder name: the desktop entry must quote the path.
    const fs::path target = workspace.root() / "bundles/device services";
    fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(target / "www/js");
    // The page's scripts come from the source tree and are not kept with the bundle, so the test
    // runs the current ones. For example, js/device.js becomes www/js/device.js.
    for (const auto& [from, to] : { std::pair { "js/tessara.js", "tessara.js" }, std::pair { "js/device.js", "device.js" },
             std::pair { "js/badge.js", "badge.js" }, std::pair { "tests/e2e/bundles/common/e2e.js", "e2e.js" } })
        fs::copy_file(sourceDirectory() / from, target / "www/js" / to, fs::copy_options::overwrite_existing);
    return target;
}

// A file that cannot be opened gives an empty string, so the searches in its text fail and the
// test reports it.
std::string readText(const fs::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Changes the link type alone and leaves connectivity as it is. The property must have been added
// to the mock beforehand.
void setLinkType(PrivateBus& bus, const char* type)
{
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "PrimaryConnectionType", g_variant_new_string(type));
    bus.mock(kNM, kNMPath, "UpdateProperties", g_variant_new("(sa{sv})", kNM, &properties));
}

// Runs the command-line tool with the workspace's environment, so that it installs into the run's
// private folders. The entries set afterwards override whatever the workspace gives for the same
// names.
ChildResult runTessara(const E2EWorkspace& workspace, const std::vector<std::string>& arguments, const std::string& busAddress)
{
    ChildProcess::Options options;
    options.program = sourceDirectory() / "tessara";
    options.arguments = arguments;
    options.environment = workspace.environment();
    options.environment["TESSARA_BUILD_DIR"] = TSR_BUILD_DIR;
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = busAddress;
    options.timeout = std::chrono::seconds(300);
    return ChildProcess::run(options);
}

TEST(DeviceEndToEnd, EveryActionInAPageAndAURLThroughTheInstalledDesktopEntry)
{
    E2EWorkspace workspace;
    const fs::path bundle = copyDeviceBundle(workspace);
    // Declared before the host runs and kept to the end of the test, because the install, the
    // page, the opener and the uninstall all use it.
    PrivateBus bus;
    bus.startMock("networkmanager", kNM);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    // The page starts on a cellular link, so its first step can be a switch to Wi-Fi that changes
    // the type.
    g_variant_builder_add(&properties, "{sv}", "PrimaryConnectionType", g_variant_new_string("gsm"));
    bus.mock(kNM, kNMPath, "AddProperties", g_variant_new("(sa{sv})", kNM, &properties));
    bus.startMock(tsr::testing::mockTemplate("modemmanager").string(), "org.freedesktop.ModemManager1");
    // The returned path is not kept, since the modem stays on LTE throughout and only the link
    // changes.
    bus.mock("org.freedesktop.ModemManager1", "/org/freedesktop/ModemManager1", "AddModem",
        g_variant_new("(uui)", 0u, kLte, 11));

    // Install into the workspace's data folder.
    const ChildResult install = runTessara(workspace, { "install", bundle.string() }, bus.address());
    // The exit status is optional, so its presence is checked before its value. The test stops
    // here on failure because the later steps depend on the installed files.
    ASSERT_TRUE(install.exitStatus && *install.exitStatus == 0) << install.transcript();
    const fs::path desktopFile = workspace.root() / "data/applications" / (std::string(kApplicationId) + ".desktop");
    const fs::path serviceFile = workspace.root() / "data/dbus-1/services" / (std::string(kApplicationId) + ".service");
    ASSERT_TRUE(fs::exists(desktopFile)) << install.transcript();
    ASSERT_TRUE(fs::exists(serviceFile)) << install.transcript();
    const std::string entry = readText(desktopFile);
    // The newline at the end of the searched text makes sure that the value ends there and is not
    // just the start of a longer one.
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/tsrdevice-e2e;\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("DBusActivatable=true\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("StartupWMClass=org.tessara.e2e.device\n"), std::string::npos) << entry;
    // The bundle path contains a space, so it must appear in quotes. %U stays outside them, as the
    // launcher replaces it with the URLs.
    EXPECT_NE(entry.find("Exec=" + (sourceDirectory() / "tessara").string() + " run \"" + bundle.string() + "\" %U\n"),
        std::string::npos)
        << entry;
    ChildProcess::Options validate;
    validate.program = "/usr/bin/desktop-file-validate";
    validate.arguments = { desktopFile.string() };
    const ChildResult validation = ChildProcess::run(validate);
    EXPECT_TRUE(validation.exitStatus && *validation.exitStatus == 0) << validation.transcript();

    HostRunOptions options;
    options.quitAfterSeconds = 120;
    // The host and the opener must share a session bus, or the opened URL would not reach the
    // running application.
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    options.environment["DBUS_SYSTEM_BUS_ADDRESS"] = bus.address();
    options.environment["GIO_USE_NETWORK_MONITOR"] = "networkmanager";
    // Stays empty unless the page gets as far as asking for a URL, which is checked after the run.
    std::optional<ChildResult> opener;
    std::optional<ChildResult> windows;
    // The page drives the test: it prints a step to its console, and this callback changes the
    // outside world to match. Lines from the error stream are ignored.
    options.onLine = [&](ChildProcess&, const OutputLine& line, bool isError) {
        if (isError)
            return;
        if (line.text == "console: STEP switch to wifi") {
            setLinkType(bus, "802-11-wireless");
        } else if (line.text == "console: STEP switch to cellular") {
            setLinkType(bus, "gsm");
        } else if (line.text == "console: STEP ready for a URL" && !opener) {
            // Another program opens a URL of the bundle's scheme: the desktop's opener
            // finds the installed entry and asks the running application over D-Bus.
            ChildProcess::Options open;
            open.program = "/usr/bin/gio";
            // The URL has a host, a path, two query parameters and a fragment, so each part has to
            // survive the way through the desktop entry.
            open.arguments = { "open", "tsrdevice-e2e://opened/path?x=1&y=two#frag" };
            open.environment = workspace.environment();
            open.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
            open.timeout = std::chrono::seconds(30);
            // Runs inside the output callback and returns when gio has finished, at the latest
            // after its timeout. Having a result also keeps a repeated step line from opening the
            // URL again.
            opener = ChildProcess::run(open);
            // The window list needs an X display. It is taken now because the window is gone once
            // the run has ended.
            if (std::getenv("DISPLAY")) {
                ChildProcess::Options list;
                list.program = "/usr/bin/xwininfo";
                list.arguments = { "-root", "-tree" };
                windows = ChildProcess::run(list);
            }
        }
    };
    const HostRun run = runHost(workspace, bundle, options);
    expectPagePassed(run, 8);
    ASSERT_TRUE(opener.has_value()) << run.transcript();
    EXPECT_TRUE(opener->exitStatus && *opener->exitStatus == 0) << opener->transcript();
    // Without feedbackd on the bus: one log line, however often the page vibrates.
    EXPECT_EQ(run.countLog("Vibration is not available: feedbackd (org.sigxcpu.Feedback) is not on the session bus"), 1)
        << run.transcript();
    // The window carries the application id as its class, as the entry's StartupWMClass says.
    if (windows) {
        // xwininfo prints the instance name and the class name as a quoted pair, and both are
        // expected to be the application id. Without a display this check is skipped.
        EXPECT_NE(windows->transcript().find("(\"org.tessara.e2e.device\" \"org.tessara.e2e.device\")"), std::string::npos)
            << windows->transcript();
    }

    // Takes the bundle's path as the install did, and must remove both files that the install
    // created.
    const ChildResult uninstall = runTessara(workspace, { "uninstall", bundle.string() }, bus.address());
    EXPECT_TRUE(uninstall.exitStatus && *uninstall.exitStatus == 0) << uninstall.transcript();
    EXPECT_FALSE(fs::exists(desktopFile));
    EXPECT_FALSE(fs::exists(serviceFile));
}

} // namespace
