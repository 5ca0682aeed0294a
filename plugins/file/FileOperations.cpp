/*
 * Carries out file changes on items given as an open directory plus a name, reporting 0 or an
 * errno value. Replacing and copying build the new item under a temporary name beside the target
 * and rename it into place, so the target name does not show a half-written item. Temporary paths
 * are entered in TemporaryFileRecord before creation and taken out once renamed or given up.
 * writeAt works in place where the file system can reserve space and falls back to such a copy
 * elsewhere. Moving renames, or copies and then removes across file systems.
 */
#include "plugins/file/FileOperations.h"

#include "base/FileDescriptor.h"
#include "base/TemporaryFileRecord.h"
#include "plugins/file/FilePath.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace tsr {

namespace {

// Repeats pwrite until all bytes are out, since one call may write fewer than asked. The
// descriptor's own file position is neither used nor moved.
int writeAll(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // No progress and no errno: without this the loop could spin forever.
        if (written == 0)
            return EIO;
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return 0;
}

// Copies up to length bytes from the start of one file to the start of the other. A source that
// ends early is not an error; the bytes there were are copied and 0 is returned.
int copyRange(int from, int to, std::uint64_t length)
{
    loff_t inOffset = 0;
    loff_t outOffset = 0;
    while (length > 0) {
        const ssize_t copied = ::copy_file_range(from, &inOffset, to, &outOffset, length, 0);
        if (copied < 0) {
            if (errno == EINTR)
                continue;
            // These errors mean the kernel cannot do this copy, not that it failed. The offsets
            // and the remaining length carry over, so the loop below continues where this one
            // stopped.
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

// The names in a directory, without "." and "..": read first and acted on afterwards, so
// changing the directory cannot disturb the listing.
int directoryNames(int directory, std::vector<std::string>& names)
{
    // fdopendir takes over the descriptor and closedir closes it, so a duplicate is handed in and
    // the caller keeps its own. Both share one read position, which is why the stream is rewound
    // before reading.
    const int copy = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return errno;
    DIR* stream = ::fdopendir(copy);
    if (!stream) {
        const int error = errno;
        ::close(copy);
        return error;
    }
    ::rewinddir(stream);
    // readdir returns null both at the end and on failure; only errno tells them apart, so it must
    // be 0 beforehand.
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    const int error = errno;
    ::closedir(stream);
    return error;
}

// Copies every extended attribute of `from` (any descriptor, an O_PATH one too) onto `to`.
void copyAttributes(int from, int to)
{
    const std::string procPath = "/proc/self/fd/" + std::to_string(from);
    // Descriptors opened for reading list their attributes themselves; O_PATH ones only
    // through their /proc name.
    bool byPath = false;
    // A size of 0 asks only how much room the list needs. If the list has grown by the second
    // call, that call fails and no attributes are copied.
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0 && errno == EBADF) {
        byPath = true;
        size = ::listxattr(procPath.c_str(), nullptr, 0);
    }
    if (size <= 0)
        return;
    std::vector<char> names(static_cast<std::size_t>(size));
    size = byPath ? ::listxattr(procPath.c_str(), names.data(), names.size()) : ::flistxattr(from, names.data(), names.size());
    if (size <= 0)
        return;
    std::vector<char> value;
    for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
        const char* name = names.data() + at;
        // The list is a run of names each ended by a zero byte: "user.a" and "user.bc" take 7 + 8
        // = 15 bytes, so at goes 0, 7, 15 and the loop ends.
        at += std::strlen(name) + 1;
        const ssize_t length = byPath ? ::getxattr(procPath.c_str(), name, nullptr, 0) : ::fgetxattr(from, name, nullptr, 0);
        if (length < 0)
            continue;
        value.resize(static_cast<std::size_t>(length));
        const ssize_t got = byPath ? ::getxattr(procPath.c_str(), name, value.data(), value.size())
                                   : ::fgetxattr(from, name, value.data(), value.size());
        // Attributes that need privileges (trusted.*) or that the new item cannot carry are
        // simply not copied.
        if (got >= 0)
            ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0);
    }
}

std::string siblingPath(const RootedItem& item, const std::string& name)
{
    return filepath::appendComponent(filepath::deleteLastComponent(item.path), name);
}

// A temporary file beside an item: created exclusively and noted in the process's record
// until it is renamed into place or removed.
class TemporarySibling {
public:
    explicit TemporarySibling(const RootedItem& item)
        : m_directory(item.directory.get())
    {
        for (int attempt = 0; attempt < 16; ++attempt) {
            m_name = FileOperations::temporaryName(item.name);
            m_path = siblingPath(item, m_name);
            // Noted before the file is created, so there is no moment when it exists unrecorded.
            TemporaryFileRecord::noteShared(m_path);
            m_descriptor.reset(::openat(m_directory, m_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (m_descriptor) {
                m_error = 0;
                return;
            }
            m_error = errno;
            TemporaryFileRecord::forgetShared(m_path);
            // Only a taken name is worth another try with a new random suffix; other errors would
            // come back the same way.
            if (m_error != EEXIST)
                return;
        }
    }
    ~TemporarySibling()
    {
        if (!m_done)
            finish(EINTR, nullptr, false);
    }
    TemporarySibling(const TemporarySibling&) = delete;
    TemporarySibling& operator=(const TemporarySibling&) = delete;

    // 0 when the file was made.
    int error() const { return m_error; }
    int descriptor() const { return m_descriptor.get(); }

    // Closes the file, then renames it onto the target or, after an error, removes it.
    int finish(int error, const RootedItem* target, bool replace)
    {
        m_done = true;
        // Closed before the rename because close can still report a failed write; the target must
        // not be replaced in that case. An error passed in by the caller takes precedence.
        const int closeError = m_descriptor.close();
        if (!error)
            error = closeError;
        if (!error && target) {
            // RENAME_NOREPLACE makes the kernel check and rename in one step, failing with EEXIST
            // if the target has appeared meanwhile.
            const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
            if (::renameat2(m_directory, m_name.c_str(), target->directory.get(), target->name.c_str(), flags) != 0)
                error = errno;
        }
        // Reached after a failed rename too, so the temporary name does not stay behind.
        if (error)
            ::unlinkat(m_directory, m_name.c_str(), 0);
        TemporaryFileRecord::forgetShared(m_path);
        return error;
    }

private:
    int m_directory;
    std::string m_name;
    std::string m_path;
    FileDescriptor m_descriptor;
    int m_error = EEXIST;
    bool m_done = false;
};

// Keeps the permission bits and extended attributes of the file being replaced.
int keepAttributesOf(const RootedItem& item, int to)
{
    struct stat existing {};
    // Nothing to keep when the item does not exist yet or is not a regular file; that counts as
    // success, so new files can go the same way.
    if (item.status(existing) != 0 || !S_ISREG(existing.st_mode))
        return 0;
    if (::fchmod(to, existing.st_mode & 07777) != 0)
        return errno;
    FileOperations::copyExtendedAttributes(item, to);
    return 0;
}

// Removes an item, and for a directory its contents first, since only an empty directory can be
// removed. The first failure stops the walk, leaving what was removed so far gone. One descriptor
// stays open per level of depth.
int removeTree(int directory, const std::string& name)
{
    struct stat info {};
    // Links are looked at, not followed: a link to a directory is unlinked itself and its target
    // stays untouched.
    if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(directory, name.c_str(), 0) == 0 ? 0 : errno;
    FileDescriptor inner(::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner)
        return errno;
    std::vector<std::string> names;
    if (int error = directoryNames(inner.get(), names))
        return error;
    for (const auto& child : names) {
        if (int error = removeTree(inner.get(), child))
            return error;
    }
    return ::unlinkat(directory, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

// Copies one item (a file, a link or a whole directory) to a name that does not exist yet,
// keeping permission bits and extended attributes. The errno of the first failure is
// returned as it happened, so a full disk is told apart from other failures.
int copyTree(int fromDirectory, const std::string& fromName, int toDirectory, const std::string& toName)
{
    struct stat info {};
    if (::fstatat(fromDirectory, fromName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISLNK(info.st_mode)) {
        // The reported size may be smaller than the real length, hence the floor of 256. A size of
        // 5 gives 256 bytes, a size of 300 gives 301, with one for the closing zero.
        std::vector<char> target(static_cast<std::size_t>(info.st_size) + 1 > 256 ? static_cast<std::size_t>(info.st_size) + 1 : 256);
        const ssize_t length = ::readlinkat(fromDirectory, fromName.c_str(), target.data(), target.size());
        if (length < 0)
            return errno;
        // A completely filled buffer may hold a cut-off target and leaves no room for the closing
        // zero.
        if (static_cast<std::size_t>(length) >= target.size())
            return ENAMETOOLONG;
        target[static_cast<std::size_t>(length)] = '\0';
        return ::symlinkat(target.data(), toDirectory, toName.c_str()) == 0 ? 0 : errno;
    }
    if (S_ISDIR(info.st_mode)) {
        FileDescriptor from(::openat(fromDirectory, fromName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!from)
            return errno;
        // Starts as 0700 so that entries can be created inside even if the source directory is
        // read-only, say 0500; the real mode is set after the children are copied.
        if (::mkdirat(toDirectory, toName.c_str(), 0700) != 0)
            return errno;
        FileDescriptor to(::openat(toDirectory, toName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!to)
            return errno;
        std::vector<std::string> names;
        if (int error = directoryNames(from.get(), names))
            return error;
        for (const auto& name : names) {
            if (int error = copyTree(from.get(), name, to.get(), name))
                return error;
        }
        copyAttributes(from.get(), to.get());
        return ::fchmod(to.get(), info.st_mode & 07777) == 0 ? 0 : errno;
    }
    // Only regular files have contents to copy; opening a pipe would wait for a writer.
    if (!S_ISREG(info.st_mode))
        return EINVAL;
    FileDescriptor from(::openat(fromDirectory, fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!from)
        return errno;
    // O_EXCL yields EEXIST for a taken name, which copyItem uses to pick another. Mode 0600 keeps
    // the contents private until the copy is complete.
    FileDescriptor to(::openat(toDirectory, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to)
        return errno;
    // The length is the size seen at the start, so data appended to the source since then is not
    // copied.
    if (int error = copyRange(from.get(), to.get(), static_cast<std::uint64_t>(info.st_size)))
        return error;
    copyAttributes(from.get(), to.get());
    if (::fchmod(to.get(), info.st_mode & 07777) != 0)
        return errno;
    // Closing explicitly passes on a write error that only shows up now; the destructor could not
    // report it.
    return to.close();
}

} // namespace

std::string FileOperations::temporaryName(const std::string& name)
{
    // One generator per thread, so threads need no lock to share it.
    thread_local std::mt19937_64 generator { std::random_device {}() };
    std::string base = name;
    // Stay well inside the longest name a directory entry may have.
    if (base.size() > 200)
        base.resize(200);
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(generator()));
    // At most 1 + 200 + 5 + 16 = 222 bytes, below the usual limit of 255 for a name.
    return "." + base + ".tsr-" + suffix;
}

void FileOperations::copyExtendedAttributes(const RootedItem& from, int to)
{
    // O_PATH needs no read permission on the file itself. If even this fails, the attributes are
    // skipped without an error.
    FileDescriptor source(from.open(O_PATH));
    if (source)
        copyAttributes(source.get(), to);
}

int FileOperations::keepAttributes(const RootedItem& from, const RootedItem& to)
{
    // O_NONBLOCK keeps the open from waiting for a writer if the item is a pipe. A read-only
    // descriptor is enough for changing the mode and attributes.
    FileDescriptor file(to.open(O_RDONLY | O_NONBLOCK));
    if (!file)
        return errno;
    return keepAttributesOf(from, file.get());
}

// Swaps in a new file, so readers see either the old contents or the new. Other hard links and
// descriptors already open keep the old file.
int FileOperations::replaceContents(const RootedItem& item, const std::uint8_t* data, std::size_t size)
{
    TemporarySibling temporary(item);
    if (int error = temporary.error())
        return error;
    int error = keepAttributesOf(item, temporary.descriptor());
    if (!error)
        error = writeAll(temporary.descriptor(), data, size, 0);
    // Called on success and failure alike: it renames when error is 0 and removes the temporary
    // file otherwise.
    return temporary.finish(error, &item, true);
}

// Writes data at a position and makes the file end right after it: 10 bytes at position 20 of a
// 100-byte file leave 30 bytes. With no data the file is simply cut or extended to the position.
int FileOperations::writeAt(const RootedItem& item, const std::uint8_t* data, std::size_t size, std::uint64_t position)
{
    FileDescriptor descriptor(item.open(O_WRONLY));
    if (!descriptor)
        return errno;
    if (size == 0)
        return ::ftruncate(descriptor.get(), static_cast<off_t>(position)) == 0 ? descriptor.close() : errno;

    // FALLOC_FL_KEEP_SIZE reserves the blocks without changing the visible length, so a failed
    // reservation leaves the file's length and contents as they were.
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
    // The first descriptor is write-only, so copying the old bytes needs a second one.
    FileDescriptor source(item.open(O_RDONLY));
    if (!source)
        return errno;
    TemporarySibling copy(item);
    if (int error = copy.error())
        return error;
    // For a 100-byte file and position 150, 100 bytes are copied, ftruncate extends the copy to
    // 150 with zeros, and the data follows from there.
    const auto kept = std::min<std::uint64_t>(position, static_cast<std::uint64_t>(existing.st_size));
    int error = copyRange(source.get(), copy.descriptor(), kept);
    if (!error && ::ftruncate(copy.descriptor(), static_cast<off_t>(position)) != 0)
        error = errno;
    if (!error)
        error = writeAll(copy.descriptor(), data, size, position);
    if (!error)
        error = keepAttributesOf(item, copy.descriptor());
    return copy.finish(error, &item, true);
}

int FileOperations::copyItem(const RootedItem& source, const RootedItem& destination, bool replace)
{
    const int directory = destination.directory.get();
    std::string temporary;
    int error = EEXIST;
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = temporaryName(destination.name);
        // The copy is made in the destination's own directory, so the final rename stays within
        // one file system.
        TemporaryFileRecord::noteShared(siblingPath(destination, temporary));
        error = copyTree(source.directory.get(), source.name, directory, temporary);
        if (error != EEXIST)
            break;
        // The name is taken by something else, which stays as it is.
        TemporaryFileRecord::forgetShared(siblingPath(destination, temporary));
    }
    // All 16 names were taken; nothing was made under the last one, so the removal below must not
    // run.
    if (error == EEXIST)
        return error;
    if (!error) {
        // With replace, the usual rename rules still apply: a directory that is not empty is not
        // replaced and the call fails.
        const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
        if (::renameat2(directory, temporary.c_str(), directory, destination.name.c_str(), flags) != 0)
            error = errno;
    }
    // A failed copy can leave part of a tree behind. The error to report is already set, so the
    // outcome of this removal is not looked at.
    if (error)
        removeTree(directory, temporary);
    TemporaryFileRecord::forgetShared(siblingPath(destination, temporary));
    return error;
}

// Replaces an existing destination in both ways of moving, by the rename itself or by copyItem
// with replace set.
int FileOperations::moveItem(const RootedItem& source, const RootedItem& destination)
{
    if (::renameat(source.directory.get(), source.name.c_str(), destination.directory.get(), destination.name.c_str()) == 0)
        return 0;
    // EXDEV means the two directories lie on different file systems, where a rename is impossible
    // and only copying helps.
    if (errno != EXDEV)
        return errno;
    if (int error = copyItem(source, destination, true))
        return error;
    // Runs only once the copy stands in place. If it fails, its error is returned although the
    // destination is complete and the source may be partly gone.
    return removeTree(source.directory.get(), source.name);
}

int FileOperations::removeItem(const RootedItem& item) { return removeTree(item.directory.get(), item.name); }

} // namespace tsr
