/*
 * Checks which directories AppPaths derives from the environment and an application identifier,
 * and that it creates them. Each test points the XDG variables or HOME into a TempDirectory before
 * calling forIdentifier, so the real home stays untouched. ScopedEnvironment puts the old values
 * back at the end, which matters because the environment belongs to the whole process.
 */
#include "base/Paths.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace tsr {
namespace {

using testing::TempDirectory;

// Sets or clears an environment variable for the life of the object.
class ScopedEnvironment {
public:
    // Keeps the name as a pointer, so it must outlive the object; the tests pass literals. Without
    // a value the variable is removed, which differs from setting it to an empty string.
    ScopedEnvironment(const char* name, std::optional<std::string> value)
        : m_name(name)
    {
        // Copied into a string before the change, as setenv may invalidate what getenv returned.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        // A variable that was not set before is removed again, not left empty.
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(AppPaths, FollowsTheXdgVariables)
{
    TempDirectory root;
    const auto base = root.path();
    // These objects need names: an unnamed one would restore the variable at the end of its own
    // statement.
    ScopedEnvironment data("XDG_DATA_HOME", (base / "data").string());
    ScopedEnvironment cache("XDG_CACHE_HOME", (base / "cache").string());
    ScopedEnvironment config("XDG_CONFIG_HOME", (base / "config").string());
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", (base / "run").string());

    const auto paths = AppPaths::forIdentifier("org.example.app");
    EXPECT_EQ(paths.library, base / "data/org.example.app/Library");
    EXPECT_EQ(paths.documents, base / "data/org.example.app/Documents");
    EXPECT_EQ(paths.caches, base / "cache/org.example.app");
    EXPECT_EQ(paths.config, base / "config/org.example.app");
    EXPECT_EQ(paths.temporary, base / "run/org.example.app-tmp");
    for (const auto& directory : { paths.library, paths.documents, paths.caches, paths.config, paths.temporary })
        EXPECT_TRUE(std::filesystem::is_directory(directory)) << directory;
    struct stat info {};
    ASSERT_EQ(stat(paths.temporary.c_str(), &info), 0);
    // The mask keeps the permission bits only. The temporary directory must be open to its owner
    // and nobody else.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(AppPaths, DefaultsUnderHomeAndIgnoresRelativeValues)
{
    TempDirectory root;
    const auto home = root.path();
    ScopedEnvironment homeVariable("HOME", home.string());
    // Unset, relative and empty are three different ways to give no usable base, and each must
    // lead to the default under HOME.
    ScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
    ScopedEnvironment cache("XDG_CACHE_HOME", "relative/cache");
    ScopedEnvironment config("XDG_CONFIG_HOME", "");
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", std::nullopt);

    const auto paths = AppPaths::forIdentifier("id");
    EXPECT_EQ(paths.library, home / ".local/share/id/Library");
    EXPECT_EQ(paths.documents, home / ".local/share/id/Documents");
    EXPECT_EQ(paths.caches, home / ".cache/id");
    EXPECT_EQ(paths.config, home / ".config/id");
    // Without a runtime directory the base isn't fixed here, so only the name is checked, and that
    // it is absolute and not directly in the home.
    EXPECT_EQ(paths.temporary.filename(), "id-tmp");
    EXPECT_TRUE(paths.temporary.is_absolute());
    EXPECT_NE(paths.temporary.parent_path(), home);
    EXPECT_TRUE(std::filesystem::is_directory(paths.temporary));
    // This directory may lie outside root, which would then not clean it up.
    std::filesystem::remove_all(paths.temporary);
}

TEST(AppPaths, IdentifierCannotEscapeTheBaseDirectories)
{
    TempDirectory root;
    ScopedEnvironment data("XDG_DATA_HOME", (root.path() / "data").string());
    ScopedEnvironment cache("XDG_CACHE_HOME", (root.path() / "cache").string());
    ScopedEnvironment config("XDG_CONFIG_HOME", (root.path() / "config").string());
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", (root.path() / "run").string());
    // Taken as they are, these would climb out of the base, add a level or name the base itself.
    for (const char* identifier : { "../../escape", "a/b", "..", "" }) {
        const auto paths = AppPaths::forIdentifier(identifier);
        // The parent must be exactly the base, so whatever the identifier turns into is a single
        // path component. The library lies one level deeper, hence two steps up.
        EXPECT_EQ(paths.config.parent_path(), root.path() / "config") << identifier;
        EXPECT_EQ(paths.caches.parent_path(), root.path() / "cache") << identifier;
        EXPECT_EQ(paths.library.parent_path().parent_path(), root.path() / "data") << identifier;
    }
}

} // namespace
} // namespace tsr
