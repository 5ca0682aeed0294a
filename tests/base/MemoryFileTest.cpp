/*
 * Checks files in memory that are passed between processes as descriptors, and the random tokens.
 * withBytes makes a sealed file from bytes, and adopt takes over a descriptor from elsewhere after
 * comparing its kind and size with what was announced. Either way the object owns the descriptor
 * until releaseFd hands it on, and read can still fail later if an unsealed file has changed.
 */
#include "base/MemoryFile.h"
#include "base/RandomToken.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <numeric>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tsr;

namespace {

// A memory file as another process would send it: not sealed, so it can change afterwards.
int unsealedFile(const std::vector<std::uint8_t>& bytes)
{
    const int fd = ::memfd_create("test", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return fd;
}

} // namespace

TEST(MemoryFile, CarriesBytesSealedAgainstChange)
{
    std::vector<std::uint8_t> bytes(300000);
    // The values wrap after 255, so the pattern repeats over all 300000 bytes.
    std::iota(bytes.begin(), bytes.end(), 0);
    auto file = MemoryFile::withBytes(bytes.data(), bytes.size());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), bytes.size());
    EXPECT_EQ(file->read(), bytes);
    // Whoever receives it can neither grow, shrink nor write it.
    EXPECT_NE(::ftruncate(file->fd(), 10), 0);
    EXPECT_NE(::pwrite(file->fd(), "x", 1, 0), 1);
    const int seals = ::fcntl(file->fd(), F_GET_SEALS);
    // F_SEAL_SEAL is part of the set because it fixes the set of seals itself.
    EXPECT_EQ(seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL),
        F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);

    // A null pointer is accepted together with size zero, and reading gives an empty vector, not a
    // failure.
    auto empty = MemoryFile::withBytes(nullptr, 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->read(), std::vector<std::uint8_t>());

    // Handing the descriptor over leaves an empty file behind.
    MemoryFile moved = std::move(*file);
    // From here the test owns the descriptor and has to close it.
    const int fd = moved.releaseFd();
    EXPECT_GE(fd, 0);
    EXPECT_EQ(moved.fd(), -1);
    EXPECT_EQ(moved.size(), 0u);
    ::close(fd);
}

TEST(MemoryFile, ReceivedDescriptorsAreCheckedAndNeverTrusted)
{
    const std::vector<std::uint8_t> bytes { 1, 2, 3, 4, 5 };
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[1]);
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    ::close(sockets[1]);
    // adopt takes ownership of each fd whether it accepts or not, so the test closes none of them.
    struct Case {
        const char* what;
        int fd;
        std::uint64_t size;
        bool accepted;
    } cases[] = {
        { "a memory file of the announced size", unsealedFile(bytes), 5, true },
        { "a smaller size than announced", unsealedFile(bytes), 6, false },
        { "a larger size than announced", unsealedFile(bytes), 4, false },
        { "a pipe, which could block", pipeEnds[0], 0, false },
        { "a socket", sockets[0], 0, false },
        { "a device", ::open("/dev/zero", O_RDONLY | O_CLOEXEC), 0, false },
        { "no descriptor", -1, 0, false },
    };
    for (const auto& c : cases) {
        auto file = MemoryFile::adopt(c.fd, c.size);
        EXPECT_EQ(file.has_value(), c.accepted) << c.what;
        if (file) {
            EXPECT_EQ(file->read(), bytes) << c.what;
        } else if (c.fd >= 0) {
            // Refused descriptors are closed as well.
            EXPECT_EQ(::fcntl(c.fd, F_GETFD), -1) << c.what << " was left open";
        }
    }

    // A sender that shrinks the file after it was checked gets a refusal, not a crash.
    const int fd = unsealedFile(bytes);
    // The duplicate refers to the same file, so shrinking it here changes what the adopted
    // descriptor sees.
    const int senderCopy = ::dup(fd);
    auto file = MemoryFile::adopt(fd, bytes.size());
    ASSERT_TRUE(file);
    ASSERT_EQ(::ftruncate(senderCopy, 2), 0);
    // Two bytes are left where five were checked, so read gives nothing rather than a shorter
    // vector.
    EXPECT_FALSE(file->read());
    ::close(senderCopy);
}

TEST(RandomToken, IsHexadecimalAndNeverRepeats)
{
    const std::string first = randomToken();
    const std::string second = randomToken();
    // 32 hexadecimal digits stand for 16 bytes.
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(first, second);
    EXPECT_TRUE(sameToken(first, first));
    EXPECT_FALSE(sameToken(first, second));
    // Tokens of unequal length must compare as different, also when one is the tail of the other
    // or empty.
    EXPECT_FALSE(sameToken(first, first.substr(1)));
    EXPECT_FALSE(sameToken("", first));
}
