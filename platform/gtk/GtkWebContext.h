#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace tsr::gtk {

// What the process's web context is made with.
struct GtkWebContextSettings {
    // Where website data (local storage, databases, cookies) and caches live; empty keeps
    // WebKit's defaults.
    std::filesystem::path dataDirectory;
    std::filesystem::path cacheDirectory;
    // The folders pages loaded from file URLs may read (the bundle's and the application's
    // own): every other file URL is refused to every page, and the web process sandbox
    // mounts these read-only. Empty: file URLs are not restricted (a bare page runner).
    std::vector<std::filesystem::path> readableFolders;
    // Runs the web processes in WebKit's sandbox where the machine can (see
    // GtkWebProcessSandbox).
    bool sandbox = true;
};

// The one web context of the process (one web process pool): custom schemes are registered
// on it and every web view uses it. It is made on first use with the settings given before.
class GtkWebContext {
public:
    // Before the first web view; starts the checks and the compiling that take time, so they
    // are done by the time the first page loads.
    static void configure(GtkWebContextSettings settings);
    static WebKitWebContext* shared();
    // Routes the scheme's requests to the web view that made them. Registering twice is
    // harmless.
    static void ensureScheme(const std::string& scheme);
    // Where compiled content rules are kept: in the application's cache folder (a later
    // start with the same folders loads them instead of compiling them again), or in a
    // folder of the user's under the temporary folder when there is none.
    static WebKitUserContentFilterStore* contentFilterStore();
    // The content rules every page gets (file URLs outside the readable folders refused):
    // done runs with them, or with nullptr when there are none, at once when they are in
    // memory already. Pages must not load before they are in place.
    static void withPageContentRules(std::function<void(WebKitUserContentFilter*)> done);
    // True when file URLs are kept to the readable folders.
    static bool restrictsFileURLs();
    // The rules' text for the folders, for tests: every file URL blocked, then the folders
    // allowed again.
    static std::string fileAccessRules(const std::vector<std::filesystem::path>& readableFolders);
    // The pattern content rules match a URL with: the URL's text with the characters that
    // have a meaning in the rules' patterns escaped.
    static std::string literalPattern(const std::string& text);
    // The text a file URL of the folder starts with, as WebKit writes file URLs.
    static std::string fileURLPrefix(const std::filesystem::path& folder);
};

} // namespace tsr::gtk
