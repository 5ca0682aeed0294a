// A download's temporary file outlives a process that is killed mid-download only until the
// next start, which removes it through the record of temporary files.
#include "base/TemporaryFileRecord.h"
#include "plugins/http/DownloadFile.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tsr;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> names(const fs::path& directory)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(directory))
        found.push_back(entry.path().filename().string());
    return found;
}

TEST(DownloadTemporaryFile, AKilledDownloadLeavesNothingAfterTheNextStart)
{
    std::string pattern = (fs::temp_directory_path() / "tsr-download-XXXXXX").string();
    const fs::path base = ::mkdtemp(pattern.data());
    const fs::path downloads = base / "downloads";
    const fs::path records = base / "state";
    fs::create_directories(downloads);

    // A child that may write no file over 1 MiB gets 2 MiB of body: it dies mid-download.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit { 1 << 20, 1 << 20 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TemporaryFileRecord record(records);
        TemporaryFileRecord::setShared(&record);
        DownloadFile file(downloads / "movie.mp4");
        const std::string chunk(64 * 1024, 'm');
        for (int i = 0; i < 32; ++i)
            file.write(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(names(downloads).size(), 1u);
    EXPECT_TRUE(names(downloads)[0].starts_with(".movie.mp4.download-")) << names(downloads)[0];

    TemporaryFileRecord next(records);
    EXPECT_EQ(next.removeStale(), 1u);
    EXPECT_TRUE(names(downloads).empty());

    // A finished download is forgotten by the record.
    TemporaryFileRecord::setShared(&next);
    {
        DownloadFile file(downloads / "done.txt");
        file.write(reinterpret_cast<const std::uint8_t*>("done"), 4);
        EXPECT_GT(fs::file_size(next.recordPath()), 0u);
        EXPECT_TRUE(file.commit());
    }
    EXPECT_EQ(fs::file_size(next.recordPath()), 0u);
    TemporaryFileRecord::setShared(nullptr);
    fs::remove_all(base);
}

} // namespace
