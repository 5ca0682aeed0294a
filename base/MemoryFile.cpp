#include "base/MemoryFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tsr {

namespace {

// Each system call moves at most this much, so a large buffer is written and read in
// pieces the kernel takes in one go.
constexpr std::size_t kPiece = 1 << 30;

bool writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, std::min(size, kPiece));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

std::optional<MemoryFile> MemoryFile::withBytes(const void* data, std::size_t size)
{
    const int fd = ::memfd_create("tessara-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return std::nullopt;
    MemoryFile file(fd, size);
    if (size > 0 && !writeAll(fd, static_cast<const std::uint8_t*>(data), size))
        return std::nullopt;
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return std::nullopt;
    return file;
}

std::optional<MemoryFile> MemoryFile::adopt(int fd, std::uint64_t size)
{
    if (fd < 0)
        return std::nullopt;
    MemoryFile file(fd, size);
    struct stat info {};
    // Anything but a regular file (a pipe, a socket, a device) could block or never end.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0
        || static_cast<std::uint64_t>(info.st_size) != size)
        return std::nullopt;
    return file;
}

MemoryFile::MemoryFile(MemoryFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_size(std::exchange(other.m_size, 0))
{
}

MemoryFile& MemoryFile::operator=(MemoryFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

MemoryFile::~MemoryFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int MemoryFile::releaseFd()
{
    m_size = 0;
    return std::exchange(m_fd, -1);
}

bool MemoryFile::readInto(void* destination) const
{
    if (m_fd < 0)
        return m_size == 0;
    auto* at = static_cast<std::uint8_t*>(destination);
    std::uint64_t offset = 0;
    while (offset < m_size) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(m_size - offset, kPiece));
        const ssize_t got = ::pread(m_fd, at + offset, want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // A file that shrank after it was checked ends early: that is a refusal, not a fault.
        if (got <= 0)
            return false;
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> MemoryFile::read() const
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(m_size));
    if (!readInto(bytes.data()))
        return std::nullopt;
    return bytes;
}

} // namespace tsr
