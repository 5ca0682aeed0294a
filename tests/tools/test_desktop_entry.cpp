// The desktop entry written for a bundle: its Exec line as GLib reads it back, its icon,
// its URL schemes and its name.
#include "DesktopEntry.h"

#include "base/Bundle.h"

#include "../base/TempDirectory.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

namespace tsr {
namespace {

using testing::TempDirectory;

// The body is inserted as it is, so it must consist of key and value elements with any XML special
// characters already escaped.
std::string plist(const std::string& body)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)" + body + "</dict></plist>";
}

TEST(DesktopEntry, ExecArgumentsAreQuotedAsDesktopEntriesRequire)
{
    // Quotes appear when the argument is empty or holds a reserved character. A percent sign is
    // doubled but is not reserved, so 100% grows to 100%% without quotes.
    const std::pair<const char*, const char*> cases[] = {
        { "/usr/bin/tessara", "/usr/bin/tessara" },
        { "run", "run" },
        { "/home/me/My App", "\"/home/me/My App\"" },
        { "say \"hi\"", "\"say \\\"hi\\\"\"" },
        { "$HOME", "\"\\$HOME\"" },
        { "back\\slash", "\"back\\\\slash\"" },
        { "100%", "100%%" },
        { "", "\"\"" },
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(DesktopEntry::quoteExecArgument(argument), quoted) << argument;
}

// What a desktop runs for the entry: GLib reads the file, unescapes the key and splits
// the command; the field code stays last.
TEST(DesktopEntry, GLibReadsBackTheCommandForAnAwkwardBundlePath)
{
    TempDirectory directory;
    // Combines the characters that need different treatment: spaces call for quotes, while quotes,
    // dollars and backslashes need a backslash and the percent sign is doubled.
    const std::string awkward = "bundle with \"quotes\", $dollars, 100% and back\\slash";
    directory.write(awkward + "/Info.plist",
        plist("<key>CFBundleIdentifier</key><string>org.example.awkward</string>"
              "<key>CFBundleDisplayName</key><string>Awkward\tApp</string>"));
    Bundle bundle(directory.path() / awkward);
    // GLib only reads an entry whose program exists.
    const auto launcher = directory.write("te ssara/tessara", "#!/bin/sh\n");
    // GLib looks for an executable program, so the script needs its execute bit. The space in its
    // folder name makes the launcher itself need quoting too.
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    const DesktopEntry entry = DesktopEntry::forBundle(bundle, { launcher.string(), "run" });
    directory.write("entry.desktop", entry.desktopFileText());

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename((directory.path() / "entry.desktop").c_str());
    ASSERT_NE(info, nullptr) << entry.desktopFileText();
    // The tab was written as a backslash and a t; reading the key turns it back into a real tab.
    EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info)), "Awkward\tApp");
    EXPECT_TRUE(g_desktop_app_info_get_boolean(info, "DBusActivatable"));
    // This undoes the escaping of the key's value only. Shell quoting is removed by the parse
    // below, and doubled percent signs by the loop after it.
    char* exec = g_desktop_app_info_get_string(info, "Exec");
    int argc = 0;
    char** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(exec, &argc, &argv, nullptr)) << exec;
    std::vector<std::string> arguments(argv, argv + argc);
    for (auto& argument : arguments) {
        // Drops one sign of a pair and searches on from the next character, so the remaining sign
        // is not paired again: four in a row become two. The single sign in %U is left alone.
        for (std::size_t at = argument.find("%%"); at != std::string::npos; at = argument.find("%%", at + 1))
            argument.erase(at, 1);
    }
    EXPECT_EQ(arguments, (std::vector<std::string> { launcher.string(), "run", bundle.bundlePath().string(), "%U" }));
    g_strfreev(argv);
    g_free(exec);
    g_object_unref(info);

    // The service file follows other rules: plain words such as run are quoted too, the percent
    // sign stays single, and the line ends after the bundle path without a field code.
    EXPECT_NE(entry.serviceFileText().find(
                  "Exec=\"" + launcher.string() + "\" \"run\" \"" + directory.path().string()
                  + "/bundle with \\\"quotes\\\", \\$dollars, 100% and back\\\\slash\"\n"),
        std::string::npos)
        << entry.serviceFileText();
}

TEST(DesktopEntry, SchemesIdAndName)
{
    TempDirectory directory;
    directory.write("Info.plist",
        plist("<key>CFBundleIdentifier</key><string>com.example.2048</string>"
              "<key>CFBundleName</key><string>Twenty</string>"
              "<key>CFBundleURLTypes</key><array>"
              "<dict><key>CFBundleURLSchemes</key><array><string>Game2048</string><string>not a scheme</string></array></dict>"
              "<dict><key>CFBundleURLName</key><string>REVERSED_CLIENT_ID</string>"
              "<key>CFBundleURLSchemes</key><array><string>com.googleusercontent.apps.123-abc</string>"
              "<string>game2048</string></array></dict>"
              "</array>"));
    const DesktopEntry entry = DesktopEntry::forBundle(Bundle(directory.path()), { "tessara", "run" });
    // An element of a D-Bus name may not begin with a digit, so 2048 gets an underscore in front.
    // The file name, window class and service name must all carry this same id.
    EXPECT_EQ(entry.applicationId, "com.example._2048");
    EXPECT_EQ(entry.desktopFileName(), "com.example._2048.desktop");
    EXPECT_EQ(entry.name, "Twenty");
    // Game2048 is stored in lower case, so the later game2048 counts as a duplicate and is
    // dropped. The order of first appearance is kept.
    EXPECT_EQ(entry.schemes, (std::vector<std::string> { "game2048", "com.googleusercontent.apps.123-abc" }));
    EXPECT_EQ(entry.skippedSchemes, std::vector<std::string> { "not a scheme" });
    const std::string text = entry.desktopFileText();
    EXPECT_NE(text.find("MimeType=x-scheme-handler/game2048;x-scheme-handler/com.googleusercontent.apps.123-abc;\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("StartupWMClass=com.example._2048\n"), std::string::npos);
    EXPECT_NE(entry.serviceFileText().find("Name=com.example._2048\n"), std::string::npos);
    // This bundle has no icon file, so the key is left out instead of being written empty.
    EXPECT_EQ(text.find("Icon="), std::string::npos);
}

TEST(DesktopEntry, IconFromTheAssetCatalogElseInfoPlist)
{
    TempDirectory directory;
    directory.write("Info.plist", plist("<key>CFBundleIdentifier</key><string>org.example.icons</string>"
                                        "<key>CFBundleIconFile</key><string>Legacy</string>"));
    // A name in Info.plist is not enough; without a matching file there is no icon.
    EXPECT_FALSE(DesktopEntry::findIcon(Bundle(directory.path())));
    directory.write("Legacy.png", "png");
    EXPECT_EQ(DesktopEntry::findIcon(Bundle(directory.path())), directory.path() / "Legacy.png");

    // CFBundleIconFile still names the existing Legacy.png, so the following checks also show that
    // CFBundleIcons goes first.
    directory.write("Info.plist",
        plist("<key>CFBundleIcons</key><dict><key>CFBundlePrimaryIcon</key><dict><key>CFBundleIconFiles</key>"
              "<array><string>AppIcon60x60</string><string>AppIcon76x76</string></array></dict></dict>"
              "<key>CFBundleIconFile</key><string>Legacy</string>"));
    directory.write("AppIcon60x60@2x.png", "png");
    EXPECT_EQ(DesktopEntry::findIcon(Bundle(directory.path())), directory.path() / "AppIcon60x60@2x.png");
    directory.write("AppIcon76x76@2x.png", "png");
    // Both files exist now, and the one listed last wins.
    EXPECT_EQ(DesktopEntry::findIcon(Bundle(directory.path())), directory.path() / "AppIcon76x76@2x.png");

    const auto set = std::filesystem::path("Assets.xcassets/AppIcon.appiconset");
    // The widths are 60 x 3 = 180 for small.png and 1024 for large.png. The 2048 entry has no file
    // on disk and the last one names none, so neither may win.
    directory.write(set / "Contents.json",
        R"({"images":[{"filename":"small.png","size":"60x60","scale":"3x"},)"
        R"({"filename":"large.png","size":"1024x1024","scale":"1x"},)"
        R"({"filename":"missing.png","size":"2048x2048","scale":"1x"},{"size":"83.5x83.5","scale":"2x"}]})");
    directory.write(set / "small.png", "png");
    directory.write(set / "large.png", "png");
    // The Info.plist icons are still present, so this also checks that the asset catalog takes
    // precedence.
    EXPECT_EQ(DesktopEntry::findIcon(Bundle(directory.path())), directory.path() / set / "large.png");
}

} // namespace
} // namespace tsr
