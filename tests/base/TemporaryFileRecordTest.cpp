#include "base/TemporaryFileRecord.h"

#include "TempDirectory.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tsr {
namespace {

namespace fs = std::filesystem;
using testing::TempDirectory;

TEST(TemporaryFileRecord, TemporaryNames)
{
    const std::pair<const char*, bool> cases[] = {
        { ".photo.jpg.tsr-0123456789abcdef", true },
        { ".photo.jpg.tsr-part-9f3c2", true },
        { ".movie.mp4.download-Ab3x9Z", true },
        { ".download-Ab3x9Z", true },
        { ".a.tsr-part-1.tsr-00ff00ff00ff00ff", true },
        { "photo.jpg.tsr-0123456789abcdef", false },
        { ".photo.jpg", false },
        { ".photo.jpg.tsr-", false },
        { ".photo.jpg.tsr-part-", false },
        { ".photo.jpg.tsr-notes", false },
        { ".movie.mp4.download-abc", false },
        { ".movie.mp4.download-abc/de", false },
        { "..tsr-00", false },
        { "", false },
    };
    for (const auto& [name, temporary] : cases)
        EXPECT_EQ(TemporaryFileRecord::isTemporaryName(name), temporary) << name;
}

class TemporaryFileRecordTest : public ::testing::Test {
protected:
    fs::path records() const { return dir.path() / "state/temporary-files"; }

    // A temporary file in the user's folders, with some bytes in it.
    std::string makeTemporary(const std::string& relative)
    {
        return dir.write("documents/" + relative, std::string(4096, 'x')).string();
    }

    std::size_t recordCount() const
    {
        std::error_code error;
        std::size_t count = 0;
        for (fs::directory_iterator it(records(), error), end; !error && it != end; it.increment(error))
            ++count;
        return count;
    }

    TempDirectory dir;
};

// A process killed in the middle of its writes leaves its temporary files; the next start
// removes them, but never those of a process that is still running, never the ones that
// were finished, and never a file whose name is not a temporary one.
TEST_F(TemporaryFileRecordTest, TemporariesOfKilledProcessesGoThoseOfRunningOnesStay)
{
    const std::string killed = makeTemporary("a/.big.bin.tsr-part-7f");
    const std::string killedDirectory = (dir.path() / "documents/.album.tsr-0123456789abcdef").string();
    dir.write("documents/.album.tsr-0123456789abcdef/inner/photo.jpg", "jpeg");
    const std::string finished = makeTemporary(".done.txt.tsr-00000000000000aa");
    const std::string notTemporary = makeTemporary("report.pdf");
    const std::string running = makeTemporary(".movie.mp4.download-Qw12Er");

    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    auto writer = [&](const std::vector<std::string>& noted, const std::vector<std::string>& forgotten, bool waitToBeKilled) {
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        // Only the test keeps the releasing end, so closing it there ends the wait here.
        ::close(release[1]);
        {
            TemporaryFileRecord record(records());
            for (const auto& path : noted)
                record.note(path);
            for (const auto& path : forgotten)
                record.forget(path);
            char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            // Killed while it waits here; the other one ends on its own.
            if (waitToBeKilled)
                (void)!::read(release[0], &byte, 1);
        }
        ::_exit(0);
    };
    char byte = 0;
    const pid_t victim = writer({ killed, killedDirectory, finished, notTemporary }, { finished }, true);
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const pid_t alive = writer({ running }, {}, true);
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(recordCount(), 2u);

    // Both still run: nothing of theirs is touched.
    TemporaryFileRecord starting(records());
    EXPECT_EQ(starting.removeStale(), 0u);
    EXPECT_TRUE(fs::exists(killed));

    ::kill(victim, SIGKILL);
    int status = 0;
    ::waitpid(victim, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(starting.removeStale(), 2u);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(killedDirectory));
    EXPECT_TRUE(fs::exists(finished)) << "a finished temporary file is the process's business, not the record's";
    EXPECT_TRUE(fs::exists(notTemporary));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_EQ(recordCount(), 1u);

    ::close(release[1]);
    ::waitpid(alive, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(release[0]);
}

TEST_F(TemporaryFileRecordTest, AProcessThatEndsWithNothingInProgressLeavesNoRecord)
{
    const std::string path = makeTemporary(".a.tsr-0123456789abcdef");
    {
        TemporaryFileRecord record(records());
        for (int i = 0; i < 3000; ++i) {
            record.note(path + std::to_string(i));
            if (i > 0)
                record.forget(path + std::to_string(i - 1));
        }
        // Thousands of notes in a long run: the record is rewritten, not grown for good.
        EXPECT_LT(fs::file_size(record.recordPath()), 70u * 1024u);
        record.forget(path + "2999");
        EXPECT_EQ(fs::file_size(record.recordPath()), 0u);
    }
    EXPECT_EQ(recordCount(), 0u);

    // One that quits with a write still going leaves it for the next start.
    {
        TemporaryFileRecord record(records());
        record.note(path);
    }
    EXPECT_EQ(recordCount(), 1u);
    TemporaryFileRecord next(records());
    EXPECT_EQ(next.removeStale(), 1u);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(recordCount(), 0u);
}

TEST_F(TemporaryFileRecordTest, PathsWithLineBreaksAndPercentSignsSurviveTheRecord)
{
    const std::string odd = makeTemporary(".odd\nname%0A.txt.tsr-0123456789abcdef");
    const std::string plain = makeTemporary(".odd%0A.txt.tsr-0123456789abcdef");
    {
        TemporaryFileRecord record(records());
        record.note(odd);
        record.note(plain);
        record.forget(plain);
    }
    TemporaryFileRecord next(records());
    EXPECT_EQ(next.removeStale(), 1u);
    EXPECT_FALSE(fs::exists(odd));
    EXPECT_TRUE(fs::exists(plain));
}

} // namespace
} // namespace tsr
