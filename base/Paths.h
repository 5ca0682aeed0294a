#pragma once

#include <filesystem>
#include <string>

namespace tsr {

// Per-application directories, keyed by the bundle identifier, following the XDG base
// directories. Each accessor creates its directory when missing.
struct AppPaths {
    std::filesystem::path library;   // $XDG_DATA_HOME/<id>/Library
    std::filesystem::path documents; // $XDG_DATA_HOME/<id>/Documents
    std::filesystem::path caches;    // $XDG_CACHE_HOME/<id>
    std::filesystem::path temporary; // $XDG_RUNTIME_DIR/<id>-tmp or the system temporary directory
    std::filesystem::path config;    // $XDG_CONFIG_HOME/<id>

    static AppPaths forIdentifier(const std::string& identifier);
    void createAll() const;
};

} // namespace tsr
