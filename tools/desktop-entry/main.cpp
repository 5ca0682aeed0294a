// tessara-desktop-entry: installs and removes the desktop entry of an application bundle
// for the current user (see DesktopEntry.h). Used by `tessara install` and
// `tessara uninstall`:
//
//   tessara-desktop-entry install BUNDLE_DIR LAUNCHER [ARGUMENT...]
//   tessara-desktop-entry uninstall BUNDLE_DIR
//
// LAUNCHER and its arguments run a bundle given as the next argument (for example the
// tessara script and "run"). Files go to $XDG_DATA_HOME/applications/<id>.desktop and
// $XDG_DATA_HOME/dbus-1/services/<id>.service ($XDG_DATA_HOME defaults to
// ~/.local/share). The paths written are printed on standard output, one a line.
#include "DesktopEntry.h"

#include "base/Bundle.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path dataHome()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return data;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / ".local/share";
}

// Written beside the target and renamed over it, so a reader never sees half a file.
bool writeFile(const fs::path& path, const std::string& text)
{
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    const fs::path temporary = path.parent_path() / ("." + path.filename().string() + ".tmp");
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        if (!file.flush())
            return false;
    }
    fs::rename(temporary, path, error);
    return !error;
}

bool isOurs(const fs::path& path, const std::string& marker)
{
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(marker, 0) == 0)
            return true;
    }
    return false;
}

int usage()
{
    std::cerr << "usage: tessara-desktop-entry install BUNDLE_DIR LAUNCHER [ARGUMENT...]\n"
                 "       tessara-desktop-entry uninstall BUNDLE_DIR\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    std::error_code error;
    const fs::path directory = fs::absolute(argv[2], error).lexically_normal();
    if (error || !fs::is_directory(directory, error)) {
        std::cerr << "tessara-desktop-entry: '" << argv[2] << "' is not a directory\n";
        return 2;
    }
    tsr::Bundle bundle(directory);
    if (!bundle.infoString("CFBundleIdentifier"))
        std::cerr << "tessara-desktop-entry: the bundle names no CFBundleIdentifier; using '" << bundle.identifier() << "'\n";

    std::vector<std::string> launcher(argv + 3, argv + argc);
    const tsr::DesktopEntry entry = tsr::DesktopEntry::forBundle(bundle, launcher);
    const fs::path desktopFile = dataHome() / "applications" / entry.desktopFileName();
    const fs::path serviceFile = dataHome() / "dbus-1/services" / (entry.applicationId + ".service");

    if (command == "install") {
        if (launcher.empty())
            return usage();
        if (fs::exists(desktopFile, error) && !isOurs(desktopFile, "X-Tessara-Bundle=")) {
            std::cerr << "tessara-desktop-entry: " << desktopFile.string() << " belongs to another application\n";
            return 1;
        }
        for (const auto& scheme : entry.skippedSchemes)
            std::cerr << "tessara-desktop-entry: '" << scheme << "' is not a URL scheme; left out\n";
        if (!writeFile(desktopFile, entry.desktopFileText()) || !writeFile(serviceFile, entry.serviceFileText())) {
            std::cerr << "tessara-desktop-entry: cannot write under " << dataHome().string() << "\n";
            return 1;
        }
        std::cout << desktopFile.string() << "\n" << serviceFile.string() << "\n";
        return 0;
    }
    if (command == "uninstall") {
        int status = 0;
        for (const auto& [file, marker] : { std::pair { desktopFile, "X-Tessara-Bundle=" },
                 std::pair { serviceFile, "# Written by tessara install" } }) {
            if (!fs::exists(file, error))
                continue;
            if (!isOurs(file, marker)) {
                std::cerr << "tessara-desktop-entry: " << file.string() << " was not written by tessara; left alone\n";
                status = 1;
                continue;
            }
            fs::remove(file, error);
            std::cout << file.string() << "\n";
        }
        return status;
    }
    return usage();
}
