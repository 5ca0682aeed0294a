#pragma once

#include <filesystem>
#include <string>
#include <webkit2/webkit2.h>

namespace tsr::gtk {

// The one web context of the process (one web process pool): custom schemes are registered
// on it and every web view uses it. Its website data lives in the directories configured
// before first use.
class GtkWebContext {
public:
    static void configure(std::filesystem::path dataDirectory, std::filesystem::path cacheDirectory);
    static WebKitWebContext* shared();
    // Routes the scheme's requests to the web view that made them. Registering twice is
    // harmless.
    static void ensureScheme(const std::string& scheme);
};

} // namespace tsr::gtk
