/*
 * Stores pictures under unique names in one directory, in two steps. First an empty file is
 * created to claim the name; then the data is written to a hidden file beside it, which is renamed
 * over the claimed one. A reader therefore finds either the empty placeholder or the complete
 * picture, and a failed write removes both files. The write and copy methods differ only in where
 * the bytes come from.
 */
#include "plugins/camera/CameraTemporaryFiles.h"

#include "base/Log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsr {

namespace fs = std::filesystem;

namespace {

Error ioError(const std::string& what, int error) { return Error::withMessage(what + ": " + std::strerror(error)); }

Result<void> writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    // One write may take only part of the data, so it continues from where the last one stopped; a
    // call interrupted by a signal is repeated.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return Error::withMessage(std::strerror(errno));
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

} // namespace

CameraTemporaryFiles::CameraTemporaryFiles(fs::path directory, Access access)
    : m_directory(std::move(directory))
    , m_access(access)
{
}

Result<fs::path> CameraTemporaryFiles::reserveName(std::string_view extension) const
{
    std::error_code ec;
    fs::create_directories(m_directory, ec);
    if (ec)
        return Error::withMessage("The temporary directory " + m_directory.string() + " cannot be made: " + ec.message());
    if (m_access == Access::OwnerOnly)
        fs::permissions(m_directory, fs::perms::owner_all, fs::perm_options::replace, ec);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string stem = std::string(kPrefix) + std::to_string(seconds);
    for (int attempt = 0; attempt < 10000; ++attempt) {
        // Names made within the same second get a counter: after the stem alone come "_1", "_2"
        // and so on, before the extension, which is passed without its dot.
        std::string name = stem + (attempt == 0 ? std::string() : "_" + std::to_string(attempt));
        if (!extension.empty())
            name += "." + std::string(extension);
        const fs::path path = m_directory / name;
        // O_EXCL makes the test for a free name and its creation one step, so two callers, even in
        // different processes, cannot get the same name.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name is worth another try; other errors would repeat for each name.
        if (errno != EEXIST)
            return ioError("Could not create " + path.string(), errno);
    }
    return Error::withMessage("Could not find a free name for the picture in " + m_directory.string());
}

Result<fs::path> CameraTemporaryFiles::fill(const fs::path& reserved, const std::function<Result<void>(int fd)>& writeTo) const
{
    // In the same directory as the target, since rename cannot cross file systems.
    std::string pattern = (m_directory / ("." + reserved.filename().string() + ".XXXXXX")).string();
    // Replaces the XXXXXX inside pattern, which from here on is the real path of the hidden file.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        // Saved first, because unlink may change errno.
        const int error = errno;
        ::unlink(reserved.c_str());
        return ioError("Could not write " + reserved.string(), error);
    }
    // The hidden file is created readable by its owner alone, so shared access has to widen it. If
    // that fails, writeTo is not called.
    Result<void> written = m_access == Access::Shared && ::fchmod(fd, 0644) != 0 ? Result<void>(Error::withMessage(std::strerror(errno)))
                                                                                  : writeTo(fd);
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete picture.
    if (written && ::fsync(fd) != 0)
        written = Error::withMessage(std::strerror(errno));
    // Closes the descriptor in every case, but reports a close error only if nothing failed
    // earlier.
    if (::close(fd) != 0 && written)
        written = Error::withMessage(std::strerror(errno));
    if (written && ::rename(pattern.c_str(), reserved.c_str()) != 0)
        written = Error::withMessage(std::strerror(errno));
    if (!written) {
        ::unlink(pattern.c_str());
        ::unlink(reserved.c_str());
        return Error::withMessage("Could not write " + reserved.string() + ": " + written.error().message);
    }
    return reserved;
}

Result<fs::path> CameraTemporaryFiles::write(const Bytes& data, std::string_view extension) const
{
    auto reserved = reserveName(extension);
    if (!reserved)
        return reserved.error();
    return fill(*reserved, [&](int fd) { return writeAll(fd, data.data(), data.size()); });
}

Result<fs::path> CameraTemporaryFiles::copy(const fs::path& source, std::string_view extension) const
{
    // Opened before a name is reserved, so an unreadable source leaves no empty file behind.
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return ioError("Could not read " + source.string(), errno);
    auto reserved = reserveName(extension);
    if (!reserved) {
        ::close(in);
        return reserved.error();
    }
    auto result = fill(*reserved, [&](int fd) -> Result<void> {
        // Copies in pieces of up to 1 MiB, so memory use does not grow with the picture.
        std::vector<std::uint8_t> buffer(1 << 20);
        for (;;) {
            const ssize_t got = ::read(in, buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return Error::withMessage(std::strerror(errno));
            }
            // A read of zero bytes is the end of the source, and an empty source gives an empty
            // file.
            if (got == 0)
                return {};
            if (auto written = writeAll(fd, buffer.data(), static_cast<std::size_t>(got)); !written)
                return written;
        }
    });
    ::close(in);
    return result;
}

bool CameraTemporaryFiles::removeAll() const
{
    std::error_code ec;
    fs::directory_iterator it(m_directory, ec);
    // A directory that cannot be opened, for example because no picture was ever stored, counts as
    // having nothing to remove.
    if (ec)
        return true;
    // Names first, removals after: the listing is not disturbed by its own removals.
    std::vector<fs::path> matching;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path().filename().string().starts_with(kPrefix))
            matching.push_back(it->path());
    }
    bool removedAll = true;
    for (const auto& path : matching) {
        std::error_code removeError;
        fs::remove_all(path, removeError);
        if (removeError) {
            logf("Failed to delete: {} (error: {})", path.string(), removeError.message());
            // One failure does not stop the rest; it only turns the result to false.
            removedAll = false;
        }
    }
    return removedAll;
}

} // namespace tsr
