/*
 * These tests check two layers of string handling: splitting a URL text into a file system name
 * and a full path, and the helpers that normalize, join, cut and compare paths. They set up no
 * files and share no state, so they can run in any order. The larger tests are tables walked by
 * one loop, with SCOPED_TRACE naming the failing row. In the tables nullopt stands for no result,
 * which is kept distinct from an empty string.
 */
#include "plugins/file/FilePath.h"
#include "plugins/file/TSRFilesystemURL.h"

#include <gtest/gtest.h>

using namespace tsr;

namespace {

struct UrlCase {
    const char* text;
    std::optional<std::string> name;
    std::optional<std::string> fullPath;
};

TEST(FilesystemURL, ParsesNameAndFullPath)
{
    // Escapes are decoded and a query stays part of the path. %2E%2E comes out as an unresolved
    // .., so keeping a path inside its root is left to the later mapping step. Scheme and host are
    // matched by case.
    const UrlCase cases[] = {
        { "tsrfile://localhost/persistent/notes/a.txt", "persistent", "/notes/a.txt" },
        { "tsrfile://localhost/persistent/", "persistent", "" },
        { "tsrfile://localhost/persistent", "persistent", "" },
        { "tsrfile://localhost/persistent/dir/", "persistent", "/dir" },
        { "tsrfile://localhost/temporary/a%20b.txt?x=1", "temporary", "/a b.txt?x=1" },
        { "tsrfile://localhost/temporary/%2E%2E/%2E%2E/etc", "temporary", "/../../etc" },
        { "tsrfile://localhost", std::nullopt, "" },
        { "tsrfile://localhost/", std::nullopt, "" },
        { "tsrfile://127.0.0.1/persistent/a", std::nullopt, std::nullopt },
        { "TSRFILE://localhost/persistent/a", std::nullopt, std::nullopt },
        { "tsrfile://LOCALHOST/persistent/a", std::nullopt, std::nullopt },
        { "assets-library://asset/asset.JPG?id=1&ext=JPG", "assets-library", "/asset/asset.JPG?id=1&ext=JPG" },
        { "file:///tmp/a", std::nullopt, std::nullopt },
        { "not a url", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = TSRFilesystemURL::fileSystemURLWithString(c.text);
        EXPECT_EQ(url.fileSystemName(), c.name);
        EXPECT_EQ(url.fullPath(), c.fullPath);
    }
}

TEST(FilesystemURL, KeepsTheURLAndBuildsTheCanonicalForm)
{
    const auto url = TSRFilesystemURL::fileSystemURLWithString("tsrfile://localhost/persistent/dir/");
    // url() keeps the text as given, trailing slash included, while absoluteURL() drops that
    // slash.
    EXPECT_EQ(url.url().absoluteString(), "tsrfile://localhost/persistent/dir/");
    EXPECT_EQ(url.absoluteURL(), "tsrfile://localhost/persistent/dir");
    EXPECT_FALSE(TSRFilesystemURL::fileSystemURLWithString("bad url").url().isValid());
}

// confined is the result when climbing is forbidden, nullopt if .. would pass the start; free is
// the result when such surplus steps are dropped.
struct NormalizeCase {
    const char* path;
    std::optional<std::string> confined;
    std::string free;
};

TEST(FilePath, NormalizeResolvesDotDotAndRefusesClimbingWhenConfined)
{
    // For /a/../.. the first .. removes a and the second finds nothing left, so the confined form
    // is nullopt and the free form is /. A single . is kept as an ordinary component.
    const NormalizeCase cases[] = {
        { "/a/b/../../c", "/c", "/c" },
        { "a/b/../../c", "c", "c" },
        { "/a/./b", "/a/./b", "/a/./b" },
        { "/a//b/", "/a/b", "/a/b" },
        { "/../../x", std::nullopt, "/x" },
        { "../x", std::nullopt, "x" },
        { "/a/../..", std::nullopt, "/" },
        { "/a/..", "/", "/" },
        { "", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(filepath::normalize(c.path, false), c.confined);
        EXPECT_EQ(filepath::normalize(c.path, true), c.free);
        EXPECT_EQ(filepath::climbsAboveRoot(c.path), !c.confined.has_value());
    }
}

TEST(FilePath, ComponentOperations)
{
    EXPECT_EQ(filepath::lastComponent("/a/b/"), "b");
    EXPECT_EQ(filepath::lastComponent("/"), "/");
    EXPECT_EQ(filepath::lastComponent(""), "");
    EXPECT_EQ(filepath::appendComponent("", "a"), "a");
    EXPECT_EQ(filepath::appendComponent("/", "a"), "/a");
    EXPECT_EQ(filepath::appendComponent("/x/", "/a"), "/x/a");
    EXPECT_EQ(filepath::deleteLastComponent("/a/b"), "/a");
    EXPECT_EQ(filepath::deleteLastComponent("/a"), "/");
    EXPECT_EQ(filepath::deleteLastComponent("a"), "");
    EXPECT_EQ(filepath::stripQuery("/a?b?c"), "/a");
    EXPECT_TRUE(filepath::isInside("/r/files/a", "/r/files"));
    EXPECT_TRUE(filepath::isInside("/r/files", "/r/files"));
    // A bare prefix comparison would accept this path; the match has to end at a component
    // boundary.
    EXPECT_FALSE(filepath::isInside("/r/files-evil/a", "/r/files"));
    EXPECT_TRUE(filepath::isInside("/anything", "/"));
}

} // namespace
