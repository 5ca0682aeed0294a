/*
 * Turns a bundle's Info.plist and icon files into the text of a freedesktop desktop entry and of
 * the matching D-Bus service file. The entry is first filled from the bundle, with the application
 * id, launch command, icon and cleaned-up URL schemes; the two text methods then format those
 * fields without reading the bundle again. Both texts carry the same application id, which ties
 * them together, but they quote the command differently because their readers parse it
 * differently. Nothing is written to disk here.
 */
#include "DesktopEntry.h"

#include "base/ApplicationId.h"
#include "base/Bundle.h"
#include "base/Text.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tsr {

namespace {

namespace fs = std::filesystem;

// Accepts an ASCII letter followed by letters, digits, plus, minus or dot, whatever the locale. So
// "my_app" and "not a scheme" fail, as does an empty string, which is tested before its first
// character is read.
bool isValidScheme(const std::string& scheme)
{
    if (scheme.empty() || !((scheme[0] >= 'a' && scheme[0] <= 'z') || (scheme[0] >= 'A' && scheme[0] <= 'Z')))
        return false;
    return std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

// A value of a desktop entry's string key: backslashes, line ends and tabs escaped.
std::string escapeValue(const std::string& value)
{
    std::string escaped;
    // Works on the original characters one by one, so a backslash added for one of them is not
    // escaped again.
    for (char c : value) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\t':
            escaped += "\\t";
            break;
        default:
            escaped.push_back(c);
        }
    }
    return escaped;
}

// "60x60" and "3x" of an asset catalog image: its width in pixels.
double pixelWidth(const Value& image)
{
    // An image without a text size counts as 0 wide, which still beats the starting width of -1 in
    // findIcon. A scale that is missing or cannot be read counts as 1.
    double size = 0;
    double scale = 1;
    // atof stops at the first character that is not part of a number, so "60x60" gives 60 and "3x"
    // gives 3, making 180 pixels.
    if (auto found = image.find("size"); found != image.end() && found->is_string())
        size = std::atof(found->get<std::string>().c_str());
    if (auto found = image.find("scale"); found != image.end() && found->is_string())
        scale = std::max(1.0, std::atof(found->get<std::string>().c_str()));
    return size * scale;
}

std::optional<fs::path> existingFile(const fs::path& path)
{
    // With an error code the check does not throw; a path that cannot be examined is treated like
    // a missing file.
    std::error_code error;
    if (fs::is_regular_file(path, error))
        return path;
    return std::nullopt;
}

// An icon file named as Info.plist names them: with or without its extension, at any scale.
std::optional<fs::path> iconFileNamed(const fs::path& bundle, const std::string& name)
{
    if (name.empty() || name.find("..") != std::string::npos)
        return std::nullopt;
    // The exact name goes first, for names that include their extension, then the larger scales
    // before the plain file.
    for (const char* suffix : { "", "@3x.png", "@2x.png", ".png" }) {
        if (auto found = existingFile(bundle / (name + suffix)))
            return found;
    }
    return std::nullopt;
}

} // namespace

std::string DesktopEntry::quoteExecArgument(const std::string& argument)
{
    // Characters that force quotes around the whole argument. The percent sign is absent because
    // doubling it is enough.
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    const bool quote = argument.empty() || argument.find_first_of(reserved) != std::string::npos;
    std::string quoted;
    if (quote)
        quoted.push_back('"');
    for (char c : argument) {
        // Inside double quotes just these four need a backslash, so $HOME is written as "\$HOME"
        // while a space or an ampersand stays as it is.
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            quoted.push_back('\\');
        // A literal percent sign is written twice; single ones are field codes.
        if (c == '%')
            quoted.push_back('%');
        quoted.push_back(c);
    }
    if (quote)
        quoted.push_back('"');
    return quoted;
}

// Tries the asset catalog, then CFBundleIcons, then CFBundleIconFile, and returns the first file
// that exists. A source that is missing or malformed leads on to the next one.
std::optional<fs::path> DesktopEntry::findIcon(const Bundle& bundle)
{
    const fs::path root = bundle.bundlePath();
    const fs::path iconSet = root / "Assets.xcassets/AppIcon.appiconset";
    std::ifstream contents(iconSet / "Contents.json");
    if (contents) {
        std::stringstream text;
        text << contents.rdbuf();
        // Parsing without exceptions: broken JSON gives a discarded value that is not an object,
        // so the catalog is passed over.
        const Value catalog = Value::parse(text.str(), nullptr, false);
        std::optional<fs::path> best;
        double bestWidth = -1;
        if (catalog.is_object() && catalog.contains("images") && catalog["images"].is_array()) {
            for (const auto& image : catalog["images"]) {
                if (!image.is_object() || !image.contains("filename") || !image["filename"].is_string())
                    continue;
                const std::string file = image["filename"];
                // File names in the catalog are relative to the icon set's own folder; one with a
                // slash is ignored.
                if (file.find('/') != std::string::npos)
                    continue;
                auto path = existingFile(iconSet / file);
                // The file must exist before its width counts, so a large image that is absent
                // cannot displace a smaller one. Among equal widths the first listed stays.
                if (path && pixelWidth(image) > bestWidth) {
                    best = path;
                    bestWidth = pixelWidth(image);
                }
            }
        }
        if (best)
            return best;
    }
    const Value& info = bundle.infoDictionary();
    if (auto icons = info.find("CFBundleIcons"); icons != info.end() && icons->is_object()) {
        if (auto primary = icons->find("CFBundlePrimaryIcon"); primary != icons->end() && primary->is_object()) {
            if (auto files = primary->find("CFBundleIconFiles"); files != primary->end() && files->is_array()) {
                // Read from the end, so the last name listed is preferred and earlier ones serve
                // when its file is missing.
                for (auto it = files->rbegin(); it != files->rend(); ++it) {
                    if (it->is_string()) {
                        if (auto found = iconFileNamed(root, it->get<std::string>()))
                            return found;
                    }
                }
            }
        }
    }
    if (auto name = bundle.infoString("CFBundleIconFile"))
        return iconFileNamed(root, *name);
    return std::nullopt;
}

DesktopEntry DesktopEntry::forBundle(const Bundle& bundle, const std::vector<std::string>& launcher)
{
    DesktopEntry entry;
    entry.applicationId = applicationIdForBundleIdentifier(bundle.identifier());
    entry.name = bundle.displayName();
    entry.bundle = bundle.bundlePath();
    entry.command = launcher;
    // The bundle path must stay last: in the desktop entry the field code for opened URLs follows
    // right after it.
    entry.command.push_back(bundle.bundlePath().string());
    entry.icon = findIcon(bundle);
    const Value& info = bundle.infoDictionary();
    if (auto types = info.find("CFBundleURLTypes"); types != info.end() && types->is_array()) {
        for (const auto& type : *types) {
            if (!type.is_object() || !type.contains("CFBundleURLSchemes") || !type["CFBundleURLSchemes"].is_array())
                continue;
            for (const auto& scheme : type["CFBundleURLSchemes"]) {
                if (!scheme.is_string())
                    continue;
                const std::string text = scheme;
                if (!isValidScheme(text)) {
                    // Kept with its original spelling so that a caller can report it.
                    entry.skippedSchemes.push_back(text);
                    continue;
                }
                // URL schemes do not depend on case, so they are compared and stored in lower case
                // to avoid registering one twice.
                const std::string lower = toLower(text);
                if (std::find(entry.schemes.begin(), entry.schemes.end(), lower) == entry.schemes.end())
                    entry.schemes.push_back(lower);
            }
        }
    }
    return entry;
}

std::string DesktopEntry::desktopFileText() const
{
    std::string exec;
    for (const auto& argument : command)
        exec += quoteExecArgument(argument) + " ";
    // Added after quoting, since quoteExecArgument would double its percent sign and turn the
    // field code into plain text.
    exec += "%U";

    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.4\n";
    text += "Name=" + escapeValue(name) + "\n";
    // The second layer of escaping: GLib undoes this one when it reads the key, then the quoting
    // when it splits the command. One backslash in an argument becomes two by quoting and four in
    // the file.
    text += "Exec=" + escapeValue(exec) + "\n";
    if (icon)
        text += "Icon=" + escapeValue(icon->string()) + "\n";
    text += "Terminal=false\n";
    text += "StartupNotify=true\n";
    text += "StartupWMClass=" + applicationId + "\n";
    // With this key the desktop starts the program through the bus under the application id, so
    // the service file has to be installed with the entry and the entry's file name has to match
    // the id.
    text += "DBusActivatable=true\n";
    if (!schemes.empty()) {
        text += "MimeType=";
        for (const auto& scheme : schemes)
            text += "x-scheme-handler/" + scheme + ";";
        text += "\n";
    }
    // Marks the entry as one this tool wrote, so uninstalling removes only its own.
    text += "X-Tessara-Bundle=" + escapeValue(bundle.string()) + "\n";
    return text;
}

std::string DesktopEntry::serviceFileText() const
{
    // The bus reads Exec like a shell would, without field codes.
    std::string exec;
    for (const auto& argument : command) {
        if (!exec.empty())
            exec.push_back(' ');
        // Quotes are added even where they are not needed, which also keeps an empty argument as a
        // separate word.
        std::string quoted = "\"";
        for (char c : argument) {
            if (c == '"' || c == '\\' || c == '$' || c == '`')
                quoted.push_back('\\');
            quoted.push_back(c);
        }
        exec += quoted + "\"";
    }
    // Name must equal the application id in the desktop entry, or activation over the bus would
    // not find this service.
    return "# Written by tessara install for " + bundle.string() + "\n[D-BUS Service]\nName=" + applicationId
        + "\nExec=" + exec + "\n";
}

} // namespace tsr
