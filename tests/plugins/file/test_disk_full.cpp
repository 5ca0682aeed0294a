// A file system that fills up: a 1 MiB memory file system mounted for the test. Writes,
// copies and moves that do not fit answer their error codes and leave every file that was
// there whole, with no temporary files behind.
#include "FileTestSupport.h"

#include "plugins/file/TSRLocalFilesystem.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

using namespace tsr;
using namespace tsr::testing;
namespace fs = std::filesystem;

namespace {

// 2 << 20 is 2,097,152 bytes, twice the size of the mount made in SetUp, so data this large cannot
// fit there even when it is empty.
constexpr std::size_t kTooBig = 2 << 20;

// Paths come back relative and sorted, since the iterator promises no order. Directories count as
// entries too (`tree` beside `tree/a.bin`), and so would a leftover temporary file under whatever
// name, so comparing the whole list shows that nothing extra stayed behind.
std::vector<std::string> listing(const fs::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(directory))
        names.push_back(fs::relative(entry.path(), directory).string());
    std::sort(names.begin(), names.end());
    return names;
}

class DiskFullTest : public FileHostFixture {
protected:
    void SetUp() override
    {
        FileHostFixture::SetUp();
        small = base / "small";
        fs::create_directories(small);
        // Mounting needs privileges. A skip here leaves `mounted` false, and as TearDown still
        // runs after a skipped SetUp, that flag keeps it from unmounting.
        if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "cannot mount a small memory file system here (" << std::strerror(errno)
                         << "); run the tests as root with mount permission to check full disks";
        mounted = true;
        fileSystem = std::make_shared<TSRLocalFilesystem>("small", small.string());
        // 100 KiB leaves most of the mount free, so a write fails because of its own size, not
        // because the file system was already full.
        good = std::string(100 * 1024, 'g');
        writeFile(small / "good.txt", good);
        big = std::string(kTooBig, 'b');
        writeFile(base / "big.bin", big);
        ASSERT_EQ(readFile(small / "good.txt"), good);
    }
    void TearDown() override
    {
        // The host goes first so that it no longer works on files in the mount; MNT_DETACH then
        // detaches the mount even if something still holds a file open.
        host.reset();
        if (mounted)
            ::umount2(small.c_str(), MNT_DETACH);
        FileHostFixture::TearDown();
    }

    TSRFilesystemURL url(const std::string& fullPath) const
    {
        return TSRFilesystemURL::fileSystemURLWithString("tsrfile://localhost/small" + fullPath);
    }

    TSRPluginResult write(const std::string& fullPath, const std::string& data, std::uint64_t position)
    {
        return fileSystem->writeAtPosition(url(fullPath), reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), position);
    }

    fs::path small;
    bool mounted = false;
    std::shared_ptr<TSRLocalFilesystem> fileSystem;
    std::string good;
    std::string big;
};

TEST_F(DiskFullTest, WritesThatDoNotFitLeaveTheFileAsItWas)
{
    struct Case {
        const char* name;
        const char* path;
        std::uint64_t position;
    };
    // The cases run in order on the same good.txt, so each relies on the one before having left it
    // whole. With 100 KiB in the file, 50 * 1024 falls inside it and 200 * 1024 beyond its end.
    for (const Case c : { Case { "whole file", "/good.txt", 0 }, Case { "into the middle", "/good.txt", 50 * 1024 },
             Case { "after the end", "/good.txt", 200 * 1024 }, Case { "new file", "/new.txt", 0 } }) {
        SCOPED_TRACE(c.name);
        auto result = write(c.path, big, c.position);
        EXPECT_EQ(result.status(), TSRCommandStatus_ERROR);
        EXPECT_EQ(*result.message(), INVALID_MODIFICATION_ERR);
        EXPECT_EQ(readFile(small / "good.txt"), good);
        EXPECT_EQ(listing(small), std::vector<std::string> { "good.txt" });
    }
    // What fits still works, in place and whole.
    EXPECT_EQ(*write("/good.txt", "tail", 10).message(), 4);
    // A write ends the file where its data ends: 10 kept bytes and 4 new ones make 14, and the
    // rest of the old 100 KiB is gone.
    EXPECT_EQ(readFile(small / "good.txt"), good.substr(0, 10) + "tail");
}

TEST_F(DiskFullTest, CopiesAndMovesThatDoNotFitAnswerQuotaExceeded)
{
    auto outside = std::make_shared<TSRLocalFilesystem>("outside", base.string());
    for (bool copy : { true, false }) {
        SCOPED_TRACE(copy ? "copy" : "move");
        // Read right after the call, so the test counts on the callback having run before
        // copyFileToURL returns.
        TSRPluginResult result;
        // A move over an existing file must not lose it either.
        fileSystem->copyFileToURL(url("/"), copy ? "copy.bin" : "good.txt", *outside,
            TSRFilesystemURL::fileSystemURLWithString("tsrfile://localhost/outside/big.bin"), copy,
            [&](TSRPluginResult r) { result = r; });
        EXPECT_EQ(result.status(), TSRCommandStatus_IO_EXCEPTION);
        EXPECT_EQ(*result.message(), QUOTA_EXCEEDED_ERR);
        EXPECT_EQ(readFile(small / "good.txt"), good);
        EXPECT_EQ(listing(small), std::vector<std::string> { "good.txt" });
        EXPECT_EQ(fs::file_size(base / "big.bin"), kTooBig);
    }

    // A directory tree that does not fit leaves no part of itself behind.
    fs::create_directories(small / "tree");
    // 100 + 400 + 400 KiB fit into 1024 and leave at most 124 KiB, so the copy runs out of space
    // within its first file.
    writeFile(small / "tree" / "a.bin", std::string(400 * 1024, 'a'));
    writeFile(small / "tree" / "b.bin", std::string(400 * 1024, 'b'));
    TSRPluginResult tree;
    fileSystem->copyFileToURL(url("/"), "tree-copy", *fileSystem, url("/tree"), true, [&](TSRPluginResult r) { tree = r; });
    EXPECT_EQ(*tree.message(), QUOTA_EXCEEDED_ERR);
    EXPECT_EQ(listing(small), (std::vector<std::string> { "good.txt", "tree", "tree/a.bin", "tree/b.bin" }));
}

TEST_F(DiskFullTest, PageActionsOnAFullTemporaryFileSystem)
{
    // The application's temporary directory on the small file system.
    ::setenv("XDG_RUNTIME_DIR", small.c_str(), 1);
    // The plugin has to start after XDG_RUNTIME_DIR is set, or its temporary root would not lie on
    // the small mount.
    ASSERT_TRUE(plugin());
    const fs::path temporaryRoot = small / "org.tessara.app-tmp";
    writeFile(temporaryRoot / "keep.txt", "keep");

    auto written = call("write", { "tsrfile://localhost/temporary/keep.txt", big, 0 });
    EXPECT_EQ(written.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(written.message, INVALID_MODIFICATION_ERR);
    writeFile(documents() / "big.bin", big);
    auto copied = call("copyTo", { "tsrfile://localhost/persistent/big.bin", "tsrfile://localhost/temporary/", "big.bin" });
    EXPECT_EQ(copied.status, TSRCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(copied.message, QUOTA_EXCEEDED_ERR);
    // Naming the existing keep.txt makes this a replacement, so both the target and the source
    // have to survive the failure.
    auto moved = call("moveTo", { "tsrfile://localhost/persistent/big.bin", "tsrfile://localhost/temporary/", "keep.txt" });
    EXPECT_EQ(moved.status, TSRCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(moved.message, QUOTA_EXCEEDED_ERR);
    EXPECT_EQ(readFile(temporaryRoot / "keep.txt"), "keep");
    EXPECT_EQ(listing(temporaryRoot), std::vector<std::string> { "keep.txt" });
    EXPECT_TRUE(fs::exists(documents() / "big.bin"));
}

} // namespace
