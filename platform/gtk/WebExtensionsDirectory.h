#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace tsr::gtk {

// Where the content processes load the bridge's web process extension from
// (platform/gtk/webextension), which offers the page the byte path. An installed program
// finds it beside itself, at a path relative to its own folder fixed when it was built
// (bin/../lib/<arch>/tessara/web-extensions); a program run from the build tree finds the
// build's own folder. The first candidate that holds the module wins.
class WebExtensionsDirectory {
public:
    // The file WebKit loads from the folder.
    static constexpr const char* kModuleName = "libtessara-web-extension.so";

    // The candidates for a program at programPath, in the order they are tried.
    static std::vector<std::filesystem::path> candidates(const std::filesystem::path& programPath);
    // The first candidate that holds the module; nothing when none does (byte buffers then
    // travel as Base64, and everything else works the same).
    static std::optional<std::filesystem::path> find(const std::vector<std::filesystem::path>& candidates);
    // For this process, from /proc/self/exe.
    static std::optional<std::filesystem::path> forThisProgram();
};

} // namespace tsr::gtk
