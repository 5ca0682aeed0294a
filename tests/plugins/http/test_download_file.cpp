// A download's file takes the body in the pieces curl hands over and writes it in whole
// blocks at block offsets; every byte arrives, in order, and a restart drops what was held.
#include "../../base/TempDirectory.h"
#include "plugins/http/DownloadFile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace tsr;
namespace fs = std::filesystem;

namespace {

std::string body(std::size_t size)
{
    std::string made(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        made[i] = static_cast<char>(i * 7 + i / 4099);
    return made;
}

std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool write(DownloadFile& file, const std::string& bytes, std::size_t from, std::size_t size)
{
    return file.write(reinterpret_cast<const std::uint8_t*>(bytes.data() + from), size);
}

TEST(DownloadFile, WritesWholeBlocksAndKeepsEveryByte)
{
    constexpr std::size_t kBlock = DownloadFile::kBlockSize;
    const struct {
        const char* name;
        // The first piece (the rest of curl's first read after the head), then pieces of
        // `piece` bytes.
        std::size_t first;
        std::size_t piece;
    } cases[] = {
        { "pieces as curl hands them over", 16290, 16384 },
        { "one piece larger than a block", 2 * kBlock + 1000, 1 },
        { "odd pieces", 1, 4099 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tsr::testing::TempDirectory folder;
        const fs::path target = folder.path() / "file.bin";
        const std::string data = body(2 * kBlock + 1000);
        DownloadFile file(target);
        std::size_t at = 0;
        for (std::size_t size = std::min(c.first, data.size()); at < data.size(); size = std::min(c.piece, data.size() - at)) {
            ASSERT_TRUE(write(file, data, at, size));
            at += size;
            // Only whole blocks are in the file while the body arrives.
            EXPECT_EQ(fs::file_size(file.temporaryPath()) % kBlock, 0u);
        }
        EXPECT_EQ(fs::file_size(file.temporaryPath()), 2 * kBlock);
        EXPECT_EQ(file.bytesWritten(), data.size());
        ASSERT_TRUE(file.commit());
        EXPECT_EQ(contents(target), data);
    }
}

TEST(DownloadFile, ARestartDropsWhatWasHeld)
{
    tsr::testing::TempDirectory folder;
    const fs::path target = folder.path() / "file.txt";
    const std::string first = body(DownloadFile::kBlockSize + 5000);
    DownloadFile file(target);
    ASSERT_TRUE(write(file, first, 0, first.size()));
    // The body of a later response replaces everything, written or held.
    ASSERT_TRUE(file.restart());
    ASSERT_TRUE(write(file, std::string("fresh"), 0, 5));
    EXPECT_EQ(file.bytesWritten(), 5u);
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(contents(target), "fresh");
}

} // namespace
