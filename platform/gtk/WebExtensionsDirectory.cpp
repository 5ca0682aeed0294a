/*
 * Locates the folder holding the extension module by testing an ordered list of directories, the
 * one relative to the running program first.
 */
#include "platform/gtk/WebExtensionsDirectory.h"

#include <system_error>

namespace tsr::gtk {

std::vector<std::filesystem::path> WebExtensionsDirectory::candidates(const std::filesystem::path& programPath)
{
    std::vector<std::filesystem::path> paths;
    // An empty path, as forThisProgram passes when the link can't be read, leaves just the build
    // folder.
    if (!programPath.empty())
        paths.push_back((programPath.parent_path() / TSR_WEB_EXTENSIONS_RELATIVE_DIR).lexically_normal());
    paths.emplace_back(TSR_WEB_EXTENSIONS_BUILD_DIR);
    return paths;
}

std::optional<std::filesystem::path> WebExtensionsDirectory::find(const std::vector<std::filesystem::path>& candidates)
{
    for (const auto& directory : candidates) {
        // With an error code, a folder that can't be examined is passed over instead of throwing.
        std::error_code error;
        if (std::filesystem::is_regular_file(directory / kModuleName, error))
            return directory;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> WebExtensionsDirectory::forThisProgram()
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return find(candidates(error ? std::filesystem::path() : program));
}

} // namespace tsr::gtk
