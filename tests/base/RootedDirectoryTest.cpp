#include "base/RootedDirectory.h"

#include "TempDirectory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tsr {
namespace {

namespace fs = std::filesystem;
using testing::TempDirectory;
using LastLink = RootedDirectory::LastLink;

// A root with links of every kind next to a folder outside it:
//   root/a/b.txt, root/a/inner -> ../a (stays), root/a/climb -> ../../outside/secret.txt
//   root/in -> a, root/in-abs -> <root>/a, root/in-file -> a/b.txt
//   root/out -> ../outside, root/out-abs -> <outside>, root/out-file -> <outside>/secret.txt
//   root/to-new -> a/new.txt, root/to-new-out -> ../outside/new.txt (both dangling)
//   root/loop1 <-> root/loop2
//   outside/secret.txt
class RootedDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = fs::canonical(dir.path());
        root = base / "root";
        outside = base / "outside";
        dir.write("root/a/b.txt", "inside");
        dir.write("outside/secret.txt", "secret");
        fs::create_directory_symlink("../a", root / "a/inner");
        fs::create_symlink("../../outside/secret.txt", root / "a/climb");
        fs::create_directory_symlink("a", root / "in");
        fs::create_directory_symlink(root / "a", root / "in-abs");
        fs::create_symlink("a/b.txt", root / "in-file");
        fs::create_directory_symlink("../outside", root / "out");
        fs::create_directory_symlink(outside, root / "out-abs");
        fs::create_symlink(outside / "secret.txt", root / "out-file");
        fs::create_symlink("a/new.txt", root / "to-new");
        fs::create_symlink("../outside/new.txt", root / "to-new-out");
        fs::create_symlink("loop2", root / "loop1");
        fs::create_symlink("loop1", root / "loop2");
    }

    std::string read(const RootedItem& item)
    {
        const int fd = item.open(O_RDONLY);
        if (fd < 0)
            return "<" + std::string(std::strerror(errno)) + ">";
        char buffer[64];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        return std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    }

    TempDirectory dir;
    fs::path base;
    fs::path root;
    fs::path outside;
};

TEST_F(RootedDirectoryTest, LinksAreFollowedOnlyWhileTheyStayBeneathTheRoot)
{
    struct Case {
        const char* path;
        LastLink last;
        int error;
        // Where the item was found, relative to the root ("." for the root itself).
        const char* found;
    };
    const Case cases[] = {
        { "a/b.txt", LastLink::Follow, 0, "a/b.txt" },
        { "/a/b.txt", LastLink::Follow, 0, "a/b.txt" },
        { "in/b.txt", LastLink::Follow, 0, "a/b.txt" },
        { "in-abs/b.txt", LastLink::Follow, 0, "a/b.txt" },
        { "in-file", LastLink::Follow, 0, "a/b.txt" },
        { "in-file", LastLink::Keep, 0, "in-file" },
        { "a/inner/inner/b.txt", LastLink::Follow, 0, "a/b.txt" },
        { "a/../a/./b.txt", LastLink::Follow, 0, "a/b.txt" },
        { "in/..", LastLink::Follow, 0, "." },
        { "", LastLink::Follow, 0, "." },
        // Missing last items are found where they would be made, through links that stay.
        { "a/missing.txt", LastLink::Follow, 0, "a/missing.txt" },
        { "to-new", LastLink::Follow, 0, "a/new.txt" },
        // Every way out: "..", relative and absolute links, links at the end or on the way.
        { "..", LastLink::Follow, EXDEV, nullptr },
        { "../outside/secret.txt", LastLink::Keep, EXDEV, nullptr },
        { "a/../../outside/secret.txt", LastLink::Follow, EXDEV, nullptr },
        { "out/secret.txt", LastLink::Follow, EXDEV, nullptr },
        { "out/secret.txt", LastLink::Keep, EXDEV, nullptr },
        { "out-abs/secret.txt", LastLink::Follow, EXDEV, nullptr },
        { "out-file", LastLink::Follow, EXDEV, nullptr },
        { "a/climb", LastLink::Follow, EXDEV, nullptr },
        { "to-new-out", LastLink::Follow, EXDEV, nullptr },
        { "in/inner/climb", LastLink::Follow, EXDEV, nullptr },
        // The links themselves are inside and can be named as they are.
        { "out-file", LastLink::Keep, 0, "out-file" },
        { "a/climb", LastLink::Keep, 0, "a/climb" },
        // Other failures keep their own errors.
        { "loop1", LastLink::Follow, ELOOP, nullptr },
        { "a/b.txt/x", LastLink::Follow, ENOTDIR, nullptr },
        { "none/x", LastLink::Follow, ENOENT, nullptr },
    };
    const RootedDirectory rooted(root.string());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.last == LastLink::Follow ? " (follow)" : " (keep)"));
        RootedItem item;
        EXPECT_EQ(rooted.find(c.path, c.last, item), c.error);
        if (c.error == 0) {
            const std::string expected = std::string(c.found) == "." ? root.string() : (root / c.found).string();
            EXPECT_EQ(item.path, expected);
        }
    }

    RootedItem found;
    ASSERT_EQ(rooted.find("in/inner/b.txt", LastLink::Follow, found), 0);
    EXPECT_EQ(read(found), "inside");
}

// A root named through a link (a data folder under a linked home): an absolute link inside
// that names the root by its real path stays inside; one that leads out is still refused.
TEST_F(RootedDirectoryTest, AbsoluteLinksMayNameTheRootByItsRealPath)
{
    fs::create_directory_symlink(root, base / "root-link");
    const RootedDirectory rooted((base / "root-link").string());
    RootedItem item;
    ASSERT_EQ(rooted.find("in-abs/b.txt", LastLink::Follow, item), 0);
    EXPECT_EQ(read(item), "inside");
    EXPECT_EQ(item.path, (base / "root-link/a/b.txt").string());
    EXPECT_EQ(rooted.find("out-abs/secret.txt", LastLink::Follow, item), EXDEV);
}

TEST_F(RootedDirectoryTest, TheWholeDiskConfinesNothing)
{
    const RootedDirectory disk("/");
    EXPECT_FALSE(disk.confines());
    RootedItem item;
    ASSERT_EQ(disk.find((root / "out/secret.txt").string(), LastLink::Follow, item), 0);
    EXPECT_EQ(item.path, (outside / "secret.txt").string());
    EXPECT_EQ(read(item), "secret");
    // Above the top there is only the top.
    ASSERT_EQ(disk.find("../../" + (root / "out-file").string(), LastLink::Follow, item), 0);
    EXPECT_EQ(read(item), "secret");
}

TEST_F(RootedDirectoryTest, AFoundItemIsReachedThroughItsDirectoryNotItsName)
{
    const RootedDirectory rooted(root.string());
    RootedItem item;
    ASSERT_EQ(rooted.find("in/b.txt", LastLink::Follow, item), 0);
    // The folder on the way is swapped for a link that leads out after it was found: what
    // was found stays where it was, and the name is never followed as a link.
    fs::rename(root / "a", root / "a-moved");
    fs::create_directory_symlink(outside, root / "a");
    EXPECT_EQ(read(item), "inside");
    fs::remove(root / "a-moved/b.txt");
    fs::create_symlink(outside / "secret.txt", root / "a-moved/b.txt");
    EXPECT_EQ(item.open(O_RDONLY), -1);
    EXPECT_EQ(errno, ELOOP);
}

} // namespace
} // namespace tsr
