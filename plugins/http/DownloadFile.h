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

    bool write(const std::uint8_t* data, std::size_t size);
    // Empties the file for the body of a later response (after a redirect or a 1xx).
    bool restart();
    std::uint64_t bytesWritten() const { return m_written; }

    // Moves the complete file into place. False when anything failed on the way.
    bool commit();
    // Removes the temporary file and the directories made for it.
    void discard();

private:
    void removeCreatedDirectories();

    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    std::optional<std::string> m_directoryError;
    std::vector<std::filesystem::path> m_createdDirectories;
    int m_fd = -1;
    bool m_writeFailed = false;
    bool m_finished = false;
    std::uint64_t m_written = 0;
};

} // namespace tsr
