/*
 * Turns the argument list into a HostOptions in one pass from left to right, stopping at the first
 * argument it must refuse. A result holds either the options or an error text. The first argument
 * that is not an option is the bundle directory; later ones are URLs, which join those from
 * --open-url in the order given.
 */
#include "host/HostOptions.h"

#include <cmath>
#include <cstdlib>

namespace tsr {

HostOptions::ParseResult HostOptions::parse(const std::vector<std::string>& arguments)
{
    HostOptions options;
    bool haveBundle = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Takes the next argument and moves i past it, so the loop does not read it again. It is
        // taken whatever it looks like: in "--quit-after -5" the -5 reaches the range check
        // instead of being refused as an unknown option.
        auto value = [&](std::string& out) {
            if (i + 1 >= arguments.size())
                return false;
            out = arguments[++i];
            return true;
        };
        std::string text;
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--headless") {
            options.headless = true;
        } else if (argument == "--non-unique") {
            options.nonUnique = true;
        } else if (argument == "--gapplication-service") {
            options.service = true;
        } else if (argument == "--quit-after") {
            if (!value(text))
                return { std::nullopt, "--quit-after needs a number of seconds" };
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            // strtod stops at the first character it cannot use, so "1.5s" leaves end at the s and
            // is refused. It also reads "inf" and "nan", which isfinite turns away, while 0
            // passes. Empty text needs its own test, because end then already points at the
            // terminator.
            if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0)
                return { std::nullopt, "--quit-after needs a number of seconds, not '" + text + "'" };
            options.quitAfterSeconds = seconds;
        } else if (argument == "--screenshot") {
            if (!value(text) || text.empty())
                return { std::nullopt, "--screenshot needs a file name" };
            options.screenshot = std::filesystem::path(text);
        } else if (argument == "--open-url") {
            if (!value(text) || text.empty())
                return { std::nullopt, "--open-url needs a URL" };
            options.openURLs.push_back(text);
        } else if (argument == "--bridge-script") {
            if (!value(text) || text.empty())
                return { std::nullopt, "--bridge-script needs a file name" };
            options.bridgeScript = std::filesystem::path(text);
        } else if (argument.size() > 1 && argument[0] == '-') {
            return { std::nullopt, "unknown option '" + argument + "'" };
        } else if (!haveBundle) {
            options.bundleDirectory = argument;
            haveBundle = true;
        } else {
            options.openURLs.push_back(argument);
        }
    }
    // Help needs no bundle, but a refused argument elsewhere on the line still wins over it.
    if (!haveBundle && !options.help)
        return { std::nullopt, "no application bundle directory given" };
    return { options, {} };
}

std::string HostOptions::usage(const std::string& program)
{
    return "usage: " + program
        + " BUNDLE_DIR [--headless] [--quit-after SECONDS] [--screenshot FILE.png] [--open-url URL] "
          "[--bridge-script FILE] [--non-unique] [--gapplication-service] [URL...]\n";
}

} // namespace tsr
