#include "plugins/http/DownloadFile.h"

#include "base/TemporaryFileRecord.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tsr {

namespace {

// The directories from the first missing ancestor down to the directory itself.
std::vector<std::filesystem::path> missingDirectories(const std::filesystem::path& directory)
{
    std::vector<std::filesystem::path> missing;
    std::error_code error;
    for (auto current = directory; !current.empty(); current = current.parent_path()) {
        if (std::filesystem::exists(current, error) || error)
            break;
        missing.push_back(current);
        if (current == current.parent_path())
            break;
    }
    return missing;
}

// A download that replaces a file keeps what belongs to the file rather than to its
// contents: its permission bits and its extended attributes (the backup exclusion the file
// plugin sets among them). Attributes the new file cannot carry are left out.
void keepAttributesOf(const std::filesystem::path& target, int fd)
{
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode))
        return;
    ::fchmod(fd, existing.st_mode & 07777);
    const ssize_t size = ::llistxattr(target.c_str(), nullptr, 0);
    if (size <= 0)
        return;
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t listed = ::llistxattr(target.c_str(), names.data(), names.size());
    std::vector<char> value;
    for (std::size_t at = 0; listed > 0 && at < static_cast<std::size_t>(listed);) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        const ssize_t length = ::lgetxattr(target.c_str(), name, nullptr, 0);
        if (length < 0)
            continue;
        value.resize(static_cast<std::size_t>(length));
        const ssize_t got = ::lgetxattr(target.c_str(), name, value.data(), value.size());
        if (got >= 0)
            ::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(got), 0);
    }
}

} // namespace

DownloadFile::DownloadFile(std::filesystem::path target, std::optional<std::string> refusal)
    : m_target(std::move(target))
    , m_directoryError(std::move(refusal))
{
    if (m_directoryError)
        return;
    const auto directory = m_target.parent_path().empty() ? std::filesystem::path(".") : m_target.parent_path();
    const auto missing = missingDirectories(directory);
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error || !std::filesystem::is_directory(directory)) {
        m_directoryError = error ? error.message() : std::strerror(ENOTDIR);
        return;
    }
    m_createdDirectories.assign(missing.begin(), missing.end());

    // Hidden, beside the target, so the final rename stays on one file system.
    std::string name = "." + m_target.filename().string() + ".download-XXXXXX";
    if (name.size() > NAME_MAX)
        name = ".download-XXXXXX";
    std::string pattern = std::filesystem::absolute(directory / name, error).string();
    m_fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd >= 0) {
        m_temporary = pattern;
        // Noted until it is renamed or removed, so a process killed mid-download does not
        // leave it behind for good.
        TemporaryFileRecord::noteShared(m_temporary.string());
    }
}

DownloadFile::~DownloadFile()
{
    if (!m_finished)
        discard();
}

bool DownloadFile::write(const std::uint8_t* data, std::size_t size)
{
    if (!writable())
        return false;
    m_written += size;
    while (size > 0) {
        if (m_held == 0 && size >= kBlockSize) {
            // Whole blocks straight from the caller's memory.
            const std::size_t whole = size - size % kBlockSize;
            if (!writeAll(data, whole))
                return false;
            data += whole;
            size -= whole;
            continue;
        }
        if (m_block.empty())
            m_block.resize(kBlockSize);
        const std::size_t taken = std::min(size, kBlockSize - m_held);
        std::memcpy(m_block.data() + m_held, data, taken);
        m_held += taken;
        data += taken;
        size -= taken;
        if (m_held == kBlockSize && !flush())
            return false;
    }
    return true;
}

bool DownloadFile::flush()
{
    const std::size_t held = m_held;
    m_held = 0;
    return writeAll(m_block.data(), held);
}

bool DownloadFile::writeAll(const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t count = ::write(m_fd, data, size);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            m_writeFailed = true;
            return false;
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

bool DownloadFile::restart()
{
    if (m_fd < 0)
        return false;
    m_held = 0;
    if (ftruncate(m_fd, 0) != 0 || lseek(m_fd, 0, SEEK_SET) != 0) {
        m_writeFailed = true;
        return false;
    }
    m_written = 0;
    return true;
}

bool DownloadFile::commit()
{
    if (m_finished || !writable())
        return false;
    if (!flush()) {
        discard();
        return false;
    }
    keepAttributesOf(m_target, m_fd);
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    if (!closed || ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        discard();
        return false;
    }
    TemporaryFileRecord::forgetShared(m_temporary.string());
    m_finished = true;
    return true;
}

void DownloadFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        TemporaryFileRecord::forgetShared(m_temporary.string());
    }
    removeCreatedDirectories();
    m_finished = true;
}

void DownloadFile::removeCreatedDirectories()
{
    // Deepest first; rmdir only removes a directory that is still empty, so nothing that
    // something else put there meanwhile is lost.
    for (const auto& directory : m_createdDirectories) {
        if (::rmdir(directory.c_str()) != 0)
            break;
    }
    m_createdDirectories.clear();
}

} // namespace tsr
