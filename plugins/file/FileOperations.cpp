#include "plugins/file/FileOperations.h"

#include "plugins/file/FilePath.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tsr {

namespace fs = std::filesystem;

namespace {

// Closes a descriptor when it goes out of scope unless released.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) { }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    bool valid() const { return m_fd >= 0; }
    // Closes now and reports the close's own failure, which some file systems use to report
    // a write that could not be completed.
    int close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int m_fd;
};

int writeAll(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return 0;
}

int copyRange(int from, int to, std::uint64_t length)
{
    loff_t inOffset = 0;
    loff_t outOffset = 0;
    while (length > 0) {
        const ssize_t copied = ::copy_file_range(from, &inOffset, to, &outOffset, length, 0);
        if (copied < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)
                break;
            return errno;
        }
        if (copied == 0)
            return 0;
        length -= static_cast<std::uint64_t>(copied);
    }
    // Kernels that cannot copy between these descriptors get a plain read and write loop.
    std::vector<std::uint8_t> buffer(1 << 16);
    while (length > 0) {
        const ssize_t got = ::pread(from, buffer.data(), std::min<std::uint64_t>(length, buffer.size()), inOffset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        if (int error = writeAll(to, buffer.data(), static_cast<std::size_t>(got), static_cast<std::uint64_t>(outOffset)))
            return error;
        inOffset += got;
        outOffset += got;
        length -= static_cast<std::uint64_t>(got);
    }
    return 0;
}

// Opens a new temporary sibling exclusively; the name is returned through `name`.
int createTemporarySibling(const std::string& path, std::string& name, FileDescriptor& descriptor)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = FileOperations::temporarySibling(path);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            descriptor.reset(fd);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// Finishes a temporary file: closes it, then renames it onto the target, or removes it.
int commitTemporary(FileDescriptor& descriptor, const std::string& temporary, const std::string& target, int error,
    bool replace)
{
    const int closeError = descriptor.close();
    if (!error)
        error = closeError;
    if (!error) {
        const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), flags) != 0)
            error = errno;
    }
    if (error)
        ::unlink(temporary.c_str());
    return error;
}

} // namespace

std::string FileOperations::temporarySibling(const std::string& path)
{
    thread_local std::mt19937_64 generator { std::random_device {}() };
    std::string base = filepath::lastComponent(path);
    // Stay well inside the longest name a directory entry may have.
    if (base.size() > 200)
        base.resize(200);
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(generator()));
    std::string directory = filepath::deleteLastComponent(path);
    std::string name = "." + base + ".tsr-" + suffix;
    return directory.empty() ? name : filepath::appendComponent(directory, name);
}

int FileOperations::replaceContents(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::string temporary;
    FileDescriptor descriptor(-1);
    if (int error = createTemporarySibling(path, temporary, descriptor))
        return error;
    int error = 0;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && ::fchmod(descriptor.get(), existing.st_mode & 07777) != 0)
        error = errno;
    if (!error)
        error = writeAll(descriptor.get(), data, size, 0);
    return commitTemporary(descriptor, temporary, path, error, true);
}

int FileOperations::writeAt(const std::string& path, const std::uint8_t* data, std::size_t size, std::uint64_t position)
{
    FileDescriptor descriptor(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!descriptor.valid())
        return errno;
    if (size == 0)
        return ::ftruncate(descriptor.get(), static_cast<off_t>(position)) == 0 ? descriptor.close() : errno;

    if (::fallocate(descriptor.get(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(position), static_cast<off_t>(size)) == 0) {
        // The blocks the data needs are reserved: writing them cannot run out of space, and
        // the old tail is only cut once the data stands in place.
        if (int error = writeAll(descriptor.get(), data, size, position))
            return error;
        if (::ftruncate(descriptor.get(), static_cast<off_t>(position + size)) != 0)
            return errno;
        return descriptor.close();
    }
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;

    // No reservations here: build the new contents in a copy and swap it in.
    struct stat existing {};
    if (::fstat(descriptor.get(), &existing) != 0)
        return errno;
    FileDescriptor source(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.valid())
        return errno;
    std::string temporary;
    FileDescriptor copy(-1);
    if (int error = createTemporarySibling(path, temporary, copy))
        return error;
    const auto kept = std::min<std::uint64_t>(position, static_cast<std::uint64_t>(existing.st_size));
    int error = copyRange(source.get(), copy.get(), kept);
    if (!error && ::ftruncate(copy.get(), static_cast<off_t>(position)) != 0)
        error = errno;
    if (!error)
        error = writeAll(copy.get(), data, size, position);
    if (!error && ::fchmod(copy.get(), existing.st_mode & 07777) != 0)
        error = errno;
    return commitTemporary(copy, temporary, path, error, true);
}

namespace {

// Copies one item (a file, a link or a whole directory) to a path that does not exist yet,
// keeping permission bits. The errno of the first failure is returned as it happened, so a
// full disk is told apart from other failures.
int copyTree(const std::string& source, const std::string& destination)
{
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0)
        return errno;
    if (S_ISLNK(info.st_mode)) {
        std::error_code ec;
        const auto target = fs::read_symlink(source, ec);
        if (ec)
            return ec.value();
        return ::symlink(target.c_str(), destination.c_str()) == 0 ? 0 : errno;
    }
    if (S_ISDIR(info.st_mode)) {
        if (::mkdir(destination.c_str(), 0700) != 0)
            return errno;
        std::error_code ec;
        for (fs::directory_iterator it(source, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (int error = copyTree(filepath::appendComponent(source, name), filepath::appendComponent(destination, name)))
                return error;
        }
        if (ec)
            return ec.value();
        return ::chmod(destination.c_str(), info.st_mode & 07777) == 0 ? 0 : errno;
    }
    FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!from.valid())
        return errno;
    FileDescriptor to(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!to.valid())
        return errno;
    if (int error = copyRange(from.get(), to.get(), static_cast<std::uint64_t>(info.st_size)))
        return error;
    if (::fchmod(to.get(), info.st_mode & 07777) != 0)
        return errno;
    return to.close();
}

} // namespace

int FileOperations::copyItem(const std::string& source, const std::string& destination, bool replace)
{
    const std::string temporary = temporarySibling(destination);
    int error = copyTree(source, temporary);
    if (!error) {
        const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), flags) != 0)
            error = errno;
    }
    if (error) {
        std::error_code ignored;
        fs::remove_all(temporary, ignored);
    }
    return error;
}

int FileOperations::moveItem(const std::string& source, const std::string& destination)
{
    if (::rename(source.c_str(), destination.c_str()) == 0)
        return 0;
    if (errno != EXDEV)
        return errno;
    if (int error = copyItem(source, destination, true))
        return error;
    std::error_code ec;
    fs::remove_all(source, ec);
    return ec ? ec.value() : 0;
}

} // namespace tsr
