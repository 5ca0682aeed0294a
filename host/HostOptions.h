#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tsr {

// The command line of the desktop program:
//   tessara-host BUNDLE_DIR [--headless] [--quit-after SECONDS] [--screenshot FILE.png]
//                [--open-url URL]... [--bridge-script FILE] [--non-unique] [--gapplication-service]
//                [URL]...
// URLs given without an option (as the desktop's URL handler passes them) are opened too.
// --bridge-script names a page-side bridge script that pages of a bundle without its own
// www/js/tessara.js receive before their scripts run; the bundle itself is not changed.
// --gapplication-service is how D-Bus activation starts the program: GIO then launches the
// application for the call that started it (an application action, for instance) instead of
// for a command line.
struct HostOptions {
    std::filesystem::path bundleDirectory;
    bool headless = false;
    std::optional<double> quitAfterSeconds;
    std::optional<std::filesystem::path> screenshot;
    std::vector<std::string> openURLs;
    std::optional<std::filesystem::path> bridgeScript;
    // Runs a separate instance even when one with the same identifier is running.
    bool nonUnique = false;
    // Started by D-Bus activation (handled by GIO; the option is passed on to it).
    bool service = false;
    bool help = false;

    struct ParseResult;
    // Arguments without the program name.
    static ParseResult parse(const std::vector<std::string>& arguments);
    static std::string usage(const std::string& program);
};

// The options, or the reason the command line was refused.
struct HostOptions::ParseResult {
    std::optional<HostOptions> options;
    std::string error;
};

} // namespace tsr
