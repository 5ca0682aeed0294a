#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tsr {

// Bytes in an anonymous file in memory (a Linux memfd), the form in which byte buffers cross
// between this process and the web view's content process: the file descriptor travels with
// a message and the other side reads the bytes with one copy. Files this process makes are
// sealed before they leave, so their size and contents cannot change afterwards. A file
// received from elsewhere is read with pread and checked to be a regular file of the
// announced size, so a sender that changes it meanwhile gets a refusal, never a fault here.
// Owns its descriptor.
class MemoryFile {
public:
    // A sealed file holding a copy of the bytes; nothing when the system refuses one.
    static std::optional<MemoryFile> withBytes(const void* data, std::size_t size);
    // Takes over a descriptor received from elsewhere (it is closed in every case). Nothing
    // when it is not a regular file of exactly size bytes.
    static std::optional<MemoryFile> adopt(int fd, std::uint64_t size);

    // An empty file without a descriptor.
    MemoryFile() = default;

    MemoryFile(MemoryFile&& other) noexcept;
    MemoryFile& operator=(MemoryFile&& other) noexcept;
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile();

    int fd() const { return m_fd; }
    std::uint64_t size() const { return m_size; }
    // Hands the descriptor over (to a message that closes it); the object is empty afterwards.
    int releaseFd();

    // Copies the whole file into the destination, which has room for size() bytes. False
    // when the file came up short or could not be read.
    bool readInto(void* destination) const;
    std::optional<std::vector<std::uint8_t>> read() const;

private:
    MemoryFile(int fd, std::uint64_t size)
        : m_fd(fd)
        , m_size(size)
    {
    }

    int m_fd = -1;
    std::uint64_t m_size = 0;
};

} // namespace tsr
