#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tsr {

// Where a download's body goes: a temporary file beside the target, renamed over the target
// only when the whole body has arrived. A failed, aborted or abandoned download never leaves
// a partial file at the target, and directories it had to create for the temporary file are
// removed again when they stay empty. A file that is replaced keeps its permission bits and
// extended attributes.
//
// The body is written in whole blocks of kBlockSize at offsets that are multiples of it, so
// the file system fills whole pages: curl hands the body over in pieces of up to 16 KB that
// start wherever the response head ended, and writing those as they come makes every write
// straddle pages, which the kernel pays for by zeroing and copying them twice.
//
// Made, written (as the body arrives), committed and discarded on the main thread.
class DownloadFile {
public:
    // Creates the missing parent directories of the target and the temporary file. With a
    // refusal nothing is made: it is the directory error.
    explicit DownloadFile(std::filesystem::path target, std::optional<std::string> refusal = std::nullopt);
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    const std::filesystem::path& target() const { return m_target; }
    const std::filesystem::path& temporaryPath() const { return m_temporary; }
    // Why the parent directory could not be created, when it could not.
    const std::optional<std::string>& directoryError() const { return m_directoryError; }
    // False once a write failed, or when there is no temporary file.
    bool writable() const { return m_fd >= 0 && !m_writeFailed; }

    static constexpr std::size_t kBlockSize = 256 * 1024;

    // Takes the bytes (into the block being filled; a full block goes to the file). False
    // when the file cannot be written.
    bool write(const std::uint8_t* data, std::size_t size);
    // Empties the file for the body of a later response (after a redirect or a 1xx).
    bool restart();
    // Bytes taken since the start or the last restart.
    std::uint64_t bytesWritten() const { return m_written; }

    // Writes what is held, then moves the complete file into place. False when anything
    // failed on the way.
    bool commit();
    // Removes the temporary file and the directories made for it.
    void discard();

private:
    void removeCreatedDirectories();
    bool writeAll(const std::uint8_t* data, std::size_t size);
    bool flush();

    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    std::optional<std::string> m_directoryError;
    std::vector<std::filesystem::path> m_createdDirectories;
    int m_fd = -1;
    bool m_writeFailed = false;
    bool m_finished = false;
    std::uint64_t m_written = 0;
    // The block being filled; its size is kBlockSize once the first byte arrives.
    std::vector<std::uint8_t> m_block;
    std::size_t m_held = 0;
};

} // namespace tsr
