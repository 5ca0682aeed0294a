#include "base/Paths.h"

#include <cstdlib>
#include <glib.h>
#include <system_error>

namespace tsr {

namespace {

// XDG variables only count when they hold an absolute path; anything else is ignored,
// as the XDG base directory rules ask.
std::filesystem::path xdgDirectory(const char* variable, const char* homeRelativeDefault)
{
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    std::filesystem::path home;
    if (const char* value = std::getenv("HOME"); value && value[0] == '/')
        home = value;
    else
        home = g_get_home_dir();
    return home / homeRelativeDefault;
}

// The identifier becomes a single directory name: it must not climb out of the base
// directory or name a hidden one by accident.
std::string directoryName(const std::string& identifier)
{
    std::string name;
    name.reserve(identifier.size());
    for (const char c : identifier)
        name.push_back(c == '/' || c == '\0' ? '_' : c);
    if (name.empty() || name.front() == '.')
        name.insert(name.begin(), '_');
    return name;
}

} // namespace

AppPaths AppPaths::forIdentifier(const std::string& identifier)
{
    const std::string name = directoryName(identifier);
    AppPaths paths;
    const auto data = xdgDirectory("XDG_DATA_HOME", ".local/share") / name;
    paths.library = data / "Library";
    paths.documents = data / "Documents";
    paths.caches = xdgDirectory("XDG_CACHE_HOME", ".cache") / name;
    paths.config = xdgDirectory("XDG_CONFIG_HOME", ".config") / name;
    paths.state = xdgDirectory("XDG_STATE_HOME", ".local/state") / name;
    std::filesystem::path runtime;
    if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && value[0] == '/')
        runtime = value;
    else
        runtime = g_get_tmp_dir();
    paths.temporary = runtime / (name + "-tmp");
    paths.createAll();
    return paths;
}

void AppPaths::createAll() const
{
    using std::filesystem::perms;
    for (const auto* directory : { &library, &documents, &caches, &config, &temporary }) {
        if (directory->empty())
            continue;
        std::error_code error;
        std::filesystem::create_directories(*directory, error);
    }
    // The temporary directory may sit in a shared system folder: keep it private.
    std::error_code error;
    if (!temporary.empty())
        std::filesystem::permissions(temporary, perms::owner_all, std::filesystem::perm_options::replace, error);
}

} // namespace tsr
