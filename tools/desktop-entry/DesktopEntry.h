#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tsr {

class Bundle;

// The desktop entry of an application bundle: the .desktop file that makes the desktop's
// launchers, docks (badges) and URL openers find the bundle, and the D-Bus service file
// that lets the session bus start it when the desktop asks over D-Bus.
//
// Both are named after the application id the running program registers on the session
// bus (applicationIdForBundleIdentifier of CFBundleIdentifier), so the entry, the running
// instance, its window class and its launcher badge all carry the same name.
struct DesktopEntry {
    std::string applicationId;
    std::string name;
    // The command that runs the bundle, one argument each (the program first).
    std::vector<std::string> command;
    // An image from the bundle (absolute), when it has one.
    std::optional<std::filesystem::path> icon;
    // Lower-case URL schemes of CFBundleURLTypes' CFBundleURLSchemes, in order, without
    // repeats; schemes that are not valid URL schemes are left out (see skippedSchemes).
    std::vector<std::string> schemes;
    std::vector<std::string> skippedSchemes;
    std::filesystem::path bundle;

    // launcher: the program and arguments that run a bundle; the bundle's directory and
    // the desktop's URL list (%U) follow them.
    static DesktopEntry forBundle(const Bundle& bundle, const std::vector<std::string>& launcher);
    // The bundle's icon: the largest image of Assets.xcassets/AppIcon.appiconset, else the
    // last of Info.plist's CFBundleIcons/CFBundlePrimaryIcon/CFBundleIconFiles, else
    // CFBundleIconFile.
    static std::optional<std::filesystem::path> findIcon(const Bundle& bundle);

    std::string desktopFileName() const { return applicationId + ".desktop"; }
    std::string desktopFileText() const;
    std::string serviceFileText() const;

    // One argument of a desktop entry's Exec key, quoted where desktop entries require it
    // (before the key's own escaping of backslashes).
    static std::string quoteExecArgument(const std::string& argument);
};

} // namespace tsr
