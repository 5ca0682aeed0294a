#pragma once

#include <filesystem>
#include <string>

namespace tsr {

// Per-application directories, keyed by the bundle identifier, following the XDG base
// directories. createAll makes every one but `state`, which is made by whatever keeps
// something there.
struct AppPaths {
    std::filesystem::path library;   // $XDG_DATA_HOME/<id>/Library
    std::filesystem::path documents; // $XDG_DATA_HOME/<id>/Documents
    std::filesystem::path caches;    // $XDG_CACHE_HOME/<id>
    std::filesystem::path temporary; // $XDG_RUNTIME_DIR/<id>-tmp or the system temporary directory
    std::filesystem::path config;    // $XDG_CONFIG_HOME/<id>
    std::filesystem::path state;     // $XDG_STATE_HOME/<id>: what the program keeps for itself, out of the page's reach

    static AppPaths forIdentifier(const std::string& identifier);
    void createAll() const;
};

} // namespace tsr
