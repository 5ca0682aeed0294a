// Temporary files of writes and copies that a process did not live to finish: each is
// noted while in progress, and the next start removes what an ended process left.
#include "FileTestSupport.h"

#include "base/TemporaryFileRecord.h"
#include "plugins/file/TSRLocalFilesystem.h"

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace tsr;
using namespace tsr::testing;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLimit = 1 << 20;

class TemporaryFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.path() / "root";
        records = dir.path() / "state" / "temporary-files";
        fs::create_directories(root);
        fileSystem = std::make_shared<TSRLocalFilesystem>("persistent", root.string());
    }

    TSRFilesystemURL url(const std::string& fullPath) const
    {
        return TSRFilesystemURL::fileSystemURLWithString("tsrfile://localhost/persistent" + fullPath);
    }

    // Runs the work in a child process that notes its temporary files in the record and may
    // write no file larger than kLimit: a longer write ends it at once (SIGXFSZ), in the
    // middle of its work, as a kill would. Answers the signal that ended it (0 for none).
    int runUntilKilled(const std::function<void()>& work)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit { kLimit, kLimit };
            ::setrlimit(RLIMIT_FSIZE, &limit);
            TemporaryFileRecord record(records);
            TemporaryFileRecord::setShared(&record);
            work();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

    std::vector<std::string> hiddenNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const auto name = entry.path().filename().string();
            if (name.front() == '.')
                names.push_back(name);
        }
        return names;
    }

    TemporaryDirectory dir;
    fs::path root;
    fs::path records;
    std::shared_ptr<TSRLocalFilesystem> fileSystem;
};

TEST_F(TemporaryFilesTest, WhatAKilledProcessLeftIsRemovedAtTheNextStart)
{
    const std::string big(2 * kLimit, 'b');
    struct Case {
        const char* name;
        std::function<void()> work;
        int signal;
    };
    const Case cases[] = {
        { "a write replacing a file", [&] {
             fileSystem->writeAtPosition(url("/target.bin"), reinterpret_cast<const std::uint8_t*>(big.data()), big.size(), 0);
         }, SIGXFSZ },
        { "a copy", [&] {
             fileSystem->copyFileToURL(url("/sub"), "copy.bin", *fileSystem, url("/source.bin"), true, [](TSRPluginResult) { });
         }, SIGXFSZ },
        { "a copy of a folder", [&] {
             fileSystem->copyFileToURL(url("/"), "folder-copy", *fileSystem, url("/folder"), true, [](TSRPluginResult) { });
         }, SIGXFSZ },
        // The page module's pieces: the page made the file and the process died before the
        // page moved it into place.
        { "pieces of a page's write", [&] {
             fileSystem->writeAtPosition(url("/.target.bin.tsr-part-3e7"), reinterpret_cast<const std::uint8_t*>("piece"), 5, 0);
             ::raise(SIGKILL);
         }, SIGKILL },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        writeFile(root / "target.bin", "old");
        writeFile(root / "source.bin", big);
        writeFile(root / "folder" / "inner.bin", big);
        fs::create_directories(root / "sub");

        EXPECT_EQ(runUntilKilled(c.work), c.signal);
        EXPECT_EQ(hiddenNames().size(), 1u) << "the child should have died with one temporary file";

        TemporaryFileRecord next(records);
        EXPECT_EQ(next.removeStale(), 1u);
        EXPECT_EQ(hiddenNames(), std::vector<std::string>());
        EXPECT_EQ(readFile(root / "target.bin"), "old");
        EXPECT_EQ(readFile(root / "source.bin"), big);
    }
}

TEST_F(TemporaryFilesTest, FinishedWorkLeavesNothingInTheRecord)
{
    TemporaryFileRecord record(records);
    TemporaryFileRecord::setShared(&record);
    const std::string data = "contents";
    fileSystem->writeAtPosition(url("/a.txt"), reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), 0);
    fileSystem->copyFileToURL(url("/"), "b.txt", *fileSystem, url("/a.txt"), true, [](TSRPluginResult) { });
    // The page module's pieces are noted from their first write until they are moved into place.
    fileSystem->writeAtPosition(url("/.c.txt.tsr-part-9"), reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), 0);
    EXPECT_GT(fs::file_size(record.recordPath()), 0u);
    fileSystem->copyFileToURL(url("/"), "c.txt", *fileSystem, url("/.c.txt.tsr-part-9"), false, [](TSRPluginResult) { });
    EXPECT_EQ(fs::file_size(record.recordPath()), 0u);
    EXPECT_EQ(readFile(root / "c.txt"), data);
    TemporaryFileRecord::setShared(nullptr);
}

} // namespace
