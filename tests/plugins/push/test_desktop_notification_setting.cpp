// The desktop's per-application notification switch, read through GSettings (with a compiled
// copy of the schema and the in-memory settings backend, so the test's desktop is its own).
#include "../../core/TestSupport.h"
#include "base/Owned.h"
#include "plugins/push/DesktopNotificationSetting.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace tsr;
using namespace tsr::testing;

namespace {

TEST(DesktopNotificationSettingTest, FollowsTheApplicationsSwitch)
{
    testDispatcher();
    std::string pattern = (std::filesystem::temp_directory_path() / "tsr-schemas-XXXXXX").string();
    const std::filesystem::path directory = ::mkdtemp(pattern.data());
    std::ofstream(directory / "org.gnome.desktop.notifications.gschema.xml")
        << R"(<schemalist><schema id="org.gnome.desktop.notifications.application">
             <key name="application-id" type="s"><default>''</default></key>
             <key name="enable" type="b"><default>true</default></key>
           </schema></schemalist>)";
    const std::string command = "glib-compile-schemas " + directory.string();
    gint status = 1;
    ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr) && status == 0)
        << "glib-compile-schemas failed";
    // Read once, when GSettings first looks for schemas: nothing in this test program uses
    // GSettings before this test.
    ::setenv("GSETTINGS_SCHEMA_DIR", directory.c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);

    EXPECT_EQ(DesktopNotificationSetting::pathFor("org.Tessara.Push_Test"),
        "/org/gnome/desktop/notifications/application/org-tessara-push-test/");

    DesktopNotificationSetting setting("org.Tessara.Push_Test");
    ASSERT_TRUE(setting.available());
    EXPECT_TRUE(setting.enabled());
    int changes = 0;
    setting.setChangeHandler([&] { ++changes; });

    // What the desktop's settings do when the user switches the application's notifications off.
    auto desktop = GObjectPtr<GSettings>::adopt(g_settings_new_with_path("org.gnome.desktop.notifications.application",
        DesktopNotificationSetting::pathFor("org.Tessara.Push_Test").c_str()));
    g_settings_set_boolean(desktop.get(), "enable", FALSE);
    ASSERT_TRUE(testDispatcher().runUntil([&] { return changes == 1; }, std::chrono::seconds(5)));
    EXPECT_FALSE(setting.enabled());
    // Another application's switch is not this one's.
    auto other = GObjectPtr<GSettings>::adopt(g_settings_new_with_path("org.gnome.desktop.notifications.application",
        DesktopNotificationSetting::pathFor("org.example.Other").c_str()));
    g_settings_set_boolean(other.get(), "enable", FALSE);
    testDispatcher().runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(changes, 1);
    g_settings_set_boolean(desktop.get(), "enable", TRUE);
    ASSERT_TRUE(testDispatcher().runUntil([&] { return changes == 2; }, std::chrono::seconds(5)));
    EXPECT_TRUE(setting.enabled());
    std::error_code error;
    std::filesystem::remove_all(directory, error);
}

} // namespace
