/*
 * Carries out the page's file operations on a directory tree of the disk. An operation takes the
 * full path from its URL, has locate() resolve it beneath the root into a RootedItem, reads the
 * item's state and then acts through that item, either directly or by way of FileOperations.
 * Native path strings are built from text alone and serve for logs, MIME types and entries, while
 * the located item is what gets opened or changed. Failures travel as errno values inside and
 * become file error codes at the edge. Files made under temporary names are recorded, and
 * forgotten once removed or moved into place.
 */
#include "plugins/file/TSRLocalFilesystem.h"

#include "base/FileDescriptor.h"
#include "base/JsonHelpers.h"
#include "base/Log.h"
#include "base/MimeType.h"
#include "base/TemporaryFileRecord.h"
#include "plugins/file/FileOperations.h"
#include "plugins/file/FilePath.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tsr {


namespace {

// The extended attribute that desktop backup tools read to leave an item out.
constexpr const char* kBackupAttribute = "user.xdg.robots.backup";
constexpr const char* kExcludeFromBackupKey = "com.apple.MobileBackup";

using LastLink = RootedDirectory::LastLink;

// What an operation needs to know of an item. The default value means "not there" and also stands
// in when locate() fails, so callers test one flag for both cases.
struct ItemState {
    bool exists = false;
    bool isDirectory = false;
};

ItemState lookUp(const RootedItem& item)
{
    struct stat info {};
    // Any failure to read the status counts as a missing item, not just ENOENT.
    if (item.status(info) != 0)
        return {};
    return { true, S_ISDIR(info.st_mode) };
}

// An option counts only when the page gave a number or a boolean under its key.
bool flagOption(const Value& options, const char* key)
{
    if (!options.is_object())
        return false;
    auto it = options.find(key);
    return it != options.end() && truthValue(*it).value_or(false);
}

std::string describeError(const std::string& path, int error) { return path + ": " + std::strerror(error); }

TSRPluginResult ioError(int code) { return fileErrorResult(TSRCommandStatus_IO_EXCEPTION, code); }

bool directoryIsEmpty(const RootedItem& item)
{
    FileDescriptor directory(item.open(O_RDONLY | O_DIRECTORY));
    if (!directory)
        return true;
    DIR* stream = ::fdopendir(directory.release());
    if (!stream)
        return true;
    bool empty = true;
    // The "." and ".." entries are in every listing and do not count; the first other name settles
    // the answer.
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(stream);
    return empty;
}

// A file the page makes under a temporary name (the page module's pieces of a large write)
// is recorded like the native temporary files, so it does not outlive a process that ends
// before the page moves it into place.
void noteIfTemporary(const RootedItem& item)
{
    if (TemporaryFileRecord::isTemporaryName(item.name))
        TemporaryFileRecord::noteShared(item.path);
}

void forgetIfTemporary(const RootedItem& item)
{
    if (TemporaryFileRecord::isTemporaryName(item.name))
        TemporaryFileRecord::forgetShared(item.path);
}

// Whether `temporary` is the name of a temporary file of a write to `name`
// (".<name>.tsr-…"), as the page module makes for a large write.
bool isTemporaryOf(const std::string& temporary, const std::string& name)
{
    return temporary.starts_with("." + name + ".tsr-") && TemporaryFileRecord::isTemporaryName(temporary);
}

} // namespace

// Turns the errno of a failed copy or move into the code the page gets. A full disk (ENOSPC) or a
// used-up quota (EDQUOT) gives 10, a read-only disk (EROFS) gives 6, and an errno not listed here,
// ENOENT for one, falls to 9.
int fileErrorForCopyFailure(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QUOTA_EXCEEDED_ERR;
    case EACCES:
    case EPERM:
    case EROFS:
        return NO_MODIFICATION_ALLOWED_ERR;
    case EFBIG:
    case EIO:
        return NOT_READABLE_ERR;
    default:
        return INVALID_MODIFICATION_ERR;
    }
}

TSRLocalFilesystem::TSRLocalFilesystem(std::string name, std::string root)
    : TSRFileSystem(std::move(name))
    , m_fsRoot(std::move(root))
    , m_directory(m_fsRoot)
{
    // Full paths start with "/", so the root must not end with one: "/data/files/" is kept as
    // "/data/files" and joins "/a" to "/data/files/a". The size check leaves the root "/" itself
    // alone.
    while (m_fsRoot.size() > 1 && m_fsRoot.back() == '/')
        m_fsRoot.pop_back();
}

// Finds the item of a full path beneath the root and fills `item`; gives 0 or an errno value.
// EXDEV means that the path leaves the root, and the operations that report it separately answer
// ENCODING_ERR. `last` decides whether a link at the end of the path is followed or taken as the
// item itself. The item may be used only after a result of 0.
int TSRLocalFilesystem::locate(const std::string& fullPath, LastLink last, RootedItem& item) const
{
    auto normalized = normalizePath(filepath::stripQuery(fullPath));
    if (!normalized)
        return EXDEV;
    return m_directory.find(*normalized, last, item);
}

std::optional<std::string> TSRLocalFilesystem::normalizePath(const std::string& fullPath) const
{
    // Whether a path may climb depends on the file system: one that confines its paths gets
    // nothing back for a path that leaves the root, and callers treat that as a refusal.
    return filepath::normalize(fullPath, !confinesPaths());
}

Result<std::string> TSRLocalFilesystem::nativePathBeneathRoot(const std::string& fullPath) const
{
    auto normalized = normalizePath(fullPath);
    if (!normalized)
        return Error::withCode(EXDEV);
    // The longest part of the path that exists is found beneath the root; what follows it
    // does not exist yet, so no link can be on the way there.
    std::string existing = *normalized;
    std::string missing;
    // Each round moves one component from the end of `existing` to the front of `missing`. If only
    // "/a" exists, "/a/b/c" is tried, then "/a/b" with "c" missing, then "/a" with "b/c" missing,
    // and the answer is the real place of "/a" followed by "/b/c".
    while (true) {
        RootedItem item;
        const int found = m_directory.find(existing, LastLink::Follow, item);
        if (found == 0)
            return missing.empty() ? item.path : filepath::appendComponent(item.path, missing);
        // Only a missing item is worth a retry one level up. Other errors, such as a link out of
        // the root or a file used as a directory, end the search.
        if (found != ENOENT)
            return Error::withCode(found);
        // Not even the root was found, so there is no link to resolve and the path is joined to
        // the root as text.
        if (existing.empty() || existing == "/")
            return filesystemPathForFullPath(*normalized).value_or(m_fsRoot);
        const std::string last = filepath::lastComponent(existing);
        missing = missing.empty() ? last : filepath::appendComponent(last, missing);
        existing = filepath::deleteLastComponent(existing);
    }
}

// Works on text alone and does not look at the disk, so a result says nothing about whether the
// item exists. With the root /data, "a/../b" gives "/data/b".
std::optional<std::string> TSRLocalFilesystem::filesystemPathForFullPath(const std::string& fullPath) const
{
    std::string path = filepath::stripQuery(fullPath);
    if (!path.empty() && path.front() != '/')
        path.insert(path.begin(), '/');
    // The native path is built from the resolved form, so no ".." reaches the disk, where a
    // symbolic link could make it climb somewhere else.
    auto normalized = normalizePath(path);
    if (!normalized)
        return std::nullopt;
    // Joining to the root "/" would double the slash, and an empty path has to name the root
    // itself.
    if (m_fsRoot == "/")
        return normalized->empty() ? std::string("/") : *normalized;
    return m_fsRoot + *normalized;
}

std::optional<std::string> TSRLocalFilesystem::filesystemPathForURL(const TSRFilesystemURL& url)
{
    if (!url.fullPath())
        return std::nullopt;
    return filesystemPathForFullPath(*url.fullPath());
}

std::optional<std::string> TSRLocalFilesystem::fullPathForFileSystemPath(const std::string& path) const
{
    if (!filepath::isInside(path, m_fsRoot))
        return std::nullopt;
    // The inverse of the join above: with the root /data, "/data/a" gives "/a" and "/data" gives
    // an empty path. Under the root "/" the leading slash is cut off too, so "/a" gives "a".
    return path.substr(m_fsRoot.size());
}

std::optional<TSRFilesystemURL> TSRLocalFilesystem::URLforFullPath(const std::optional<std::string>& fullPath) const
{
    if (!fullPath)
        return std::nullopt;
    std::string text = "tsrfile://localhost/";
    text.append(name());
    // A slash must part the name from the path, or the parser would read both as one name. Paths
    // from the root "/" arrive without it, and so does the empty path of a root.
    if (fullPath->empty() || fullPath->front() != '/')
        text.push_back('/');
    text.append(percentEscape(*fullPath, UrlCharacterSet::Path));
    return TSRFilesystemURL::fileSystemURLWithString(text);
}

std::optional<TSRFilesystemURL> TSRLocalFilesystem::URLforFilesystemPath(const std::string& path)
{
    return URLforFullPath(fullPathForFileSystemPath(path));
}

Value TSRLocalFilesystem::makeEntryForPath(const std::string& fullPath, bool isDirectory)
{
    std::string path = fullPath;
    // Taken before the directory slash is added, and without a query, so the name is the bare last
    // component.
    const std::string lastComponent = filepath::lastComponent(filepath::stripQuery(path));
    if (isDirectory && (path.empty() || path.back() != '/'))
        path.push_back('/');
    std::string native = filesystemPathForFullPath(path).value_or(m_fsRoot);
    if (isDirectory && native.back() != '/')
        native.push_back('/');
    Value entry = Value::object();
    entry["isFile"] = !isDirectory;
    entry["isDirectory"] = isDirectory;
    entry["name"] = lastComponent;
    entry["fullPath"] = path;
    entry["filesystemName"] = name();
    // The file URL is written directly; it is parsed only when a transformer needs a URL,
    // which keeps long listings cheap.
    std::string nativeURL = "file://" + percentEscape(native, UrlCharacterSet::Path);
    if (urlTransformer()) {
        if (auto url = Url::parse(nativeURL))
            nativeURL = transformedURL(*url).absoluteString();
    }
    entry["nativeURL"] = std::move(nativeURL);
    return entry;
}

std::optional<Value> TSRLocalFilesystem::makeEntryForLocalURL(const TSRFilesystemURL& url)
{
    RootedItem item;
    // The last link is followed, so a link to a directory gives a directory entry, and one that
    // leads nowhere gives no entry.
    if (!url.fullPath() || locate(*url.fullPath(), LastLink::Follow, item) != 0)
        return std::nullopt;
    const ItemState state = lookUp(item);
    if (!state.exists)
        return std::nullopt;
    return makeEntryForPath(*url.fullPath(), state.isDirectory);
}

TSRPluginResult TSRLocalFilesystem::entryForLocalURI(const TSRFilesystemURL& url)
{
    RootedItem item;
    // makeEntryForLocalURL answers nothing for every kind of failure, so the path is located here
    // first to tell one that leaves the root from one that is merely missing.
    if (url.fullPath() && locate(*url.fullPath(), LastLink::Follow, item) == EXDEV)
        return ioError(ENCODING_ERR);
    if (auto entry = makeEntryForLocalURL(url))
        return TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(*entry));
    return ioError(NOT_FOUND_ERR);
}

// Looks up a path relative to a base directory and, with "create", makes the missing file or
// directory. Only the last component is made: a missing directory on the way gives ABORT_ERR with
// "create" and NOT_FOUND_ERR without it. "exclusive" matters only together with "create".
TSRPluginResult TSRLocalFilesystem::getFileForURL(const TSRFilesystemURL& baseURL,
    const std::optional<std::string>& requestedPath, const Value& options)
{
    const bool create = flagOption(options, "create");
    const bool exclusive = flagOption(options, "exclusive");
    const bool getDir = flagOption(options, "getDir");

    // A colon is refused before the path is joined or looked up, so a full URL passed as the path
    // gives ENCODING_ERR.
    if (!requestedPath || requestedPath->find(':') != std::string::npos)
        return ioError(ENCODING_ERR);
    auto joined = normalizePath(filepath::appendComponent(baseURL.fullPath().value_or(std::string()), *requestedPath));
    if (!joined)
        return ioError(ENCODING_ERR);
    auto url = URLforFullPath(joined);
    auto native = url ? filesystemPathForURL(*url) : std::nullopt;
    if (!native)
        return ioError(ENCODING_ERR);
    RootedItem item;
    const int found = locate(*url->fullPath(), LastLink::Follow, item);
    if (found == EXDEV)
        return ioError(ENCODING_ERR);
    // A directory missing on the way leaves nothing to find, and nothing can be made there.
    const ItemState state = found == 0 ? lookUp(item) : ItemState {};

    // Without "create", asking for a file where a directory stands, or the reverse, is an error of
    // its own, distinct from a missing item.
    if (state.exists && !create && state.isDirectory != getDir)
        return ioError(TYPE_MISMATCH_ERR);
    if (!state.exists && !create)
        return ioError(NOT_FOUND_ERR);
    if (state.exists && create && exclusive)
        return ioError(PATH_EXISTS_ERR);
    if (!state.exists) {
        if (found != 0)
            return ioError(ABORT_ERR);
        if (getDir) {
            // The directory is made by name relative to the parent's open descriptor, so the
            // parent that locate() found is the one used, even if its path has since come to mean
            // another place.
            if (::mkdirat(item.directory.get(), item.name.c_str(), 0777) != 0) {
                logf("error creating directory: {}", describeError(*native, errno));
                return ioError(ABORT_ERR);
            }
        } else {
            // The flags hold neither O_EXCL nor O_TRUNC: if another thread made the file since the
            // lookup, it is accepted and keeps its contents.
            FileDescriptor created(item.open(O_WRONLY | O_CREAT, 0666));
            if (!created)
                return ioError(ABORT_ERR);
            noteIfTemporary(item);
        }
    }
    return TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, makeEntryForPath(*url->fullPath(), getDir));
}

// Gives the entry of the directory that holds the item. "/a/b" leads to "/a" and "/a" to the empty
// path of the root; the root is its own parent. Only the parent has to exist, the item itself is
// not checked.
TSRPluginResult TSRLocalFilesystem::getParentForURL(const TSRFilesystemURL& url)
{
    std::optional<std::string> parentPath;
    if (url.fullPath() && !url.fullPath()->empty()) {
        std::string parent = filepath::deleteLastComponent(filepath::stripQuery(*url.fullPath()));
        // The root of the file system is named by the empty full path.
        parentPath = parent == "/" ? std::string() : parent;
    } else {
        parentPath = url.fullPath();
    }
    if (!parentPath)
        return ioError(NOT_FOUND_ERR);
    RootedItem item;
    const int found = locate(*parentPath, LastLink::Follow, item);
    if (found == EXDEV)
        return ioError(ENCODING_ERR);
    const ItemState state = found == 0 ? lookUp(item) : ItemState {};
    if (!state.exists)
        return ioError(NOT_FOUND_ERR);
    return TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, makeEntryForPath(*parentPath, state.isDirectory));
}

TSRPluginResult TSRLocalFilesystem::setMetadataForURL(const TSRFilesystemURL& url, const Value& metadata)
{
    const auto failed = TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR);
    if (!metadata.is_object())
        return failed;
    // The metadata counts only when this key holds a number or a boolean; other keys are ignored,
    // and a missing or unusable value is a failure rather than a "no".
    auto it = metadata.find(kExcludeFromBackupKey);
    if (it == metadata.end() || !truthValue(*it))
        return failed;
    const bool exclude = *truthValue(*it);
    RootedItem item;
    if (!url.fullPath() || locate(*url.fullPath(), LastLink::Follow, item) != 0)
        return failed;
    // The item is held by a descriptor from here on; its /proc name reaches exactly it.
    FileDescriptor held(item.open(O_PATH));
    if (!held)
        return failed;
    // A descriptor opened with O_PATH is refused by fsetxattr, so the attribute is set through the
    // descriptor's /proc name instead, which leads to the item it holds.
    const std::string procPath = "/proc/self/fd/" + std::to_string(held.get());
    // The sense is reversed: the attribute says whether the item may be backed up, so excluding it
    // writes "false".
    const char* value = exclude ? "false" : "true";
    if (::setxattr(procPath.c_str(), kBackupAttribute, value, std::strlen(value), 0) != 0)
        return failed;
    return TSRPluginResult::resultWithStatus(TSRCommandStatus_OK);
}

// Shared end of both removal calls. The temporary record is dropped only after the removal
// succeeded, so a file that is still there stays recorded.
TSRPluginResult TSRLocalFilesystem::doRemove(const RootedItem& item)
{
    const int error = FileOperations::removeItem(item);
    if (!error) {
        forgetIfTemporary(item);
        return TSRPluginResult::resultWithStatus(TSRCommandStatus_OK);
    }
    logf("error removing filesystem entry at {}: {}", item.path, std::strerror(error));
    switch (error) {
    case ENOENT:
        return ioError(NOT_FOUND_ERR);
    case EACCES:
    case EPERM:
    case EROFS:
        return ioError(NO_MODIFICATION_ALLOWED_ERR);
    default:
        return ioError(ABORT_ERR);
    }
}

TSRPluginResult TSRLocalFilesystem::removeFileAtURL(const TSRFilesystemURL& url)
{
    RootedItem item;
    // The last link is kept, so removing a link takes away the link and leaves what it leads to.
    const int found = url.fullPath() ? locate(*url.fullPath(), LastLink::Keep, item) : ENOENT;
    if (found == EXDEV)
        return ioError(ENCODING_ERR);
    const ItemState state = found == 0 ? lookUp(item) : ItemState {};
    if (!state.exists)
        return ioError(NOT_FOUND_ERR);
    // Removing a directory that still has entries needs recursiveRemoveFileAtURL; here it is
    // refused.
    if (state.isDirectory && !directoryIsEmpty(item))
        return ioError(INVALID_MODIFICATION_ERR);
    return doRemove(item);
}

TSRPluginResult TSRLocalFilesystem::recursiveRemoveFileAtURL(const TSRFilesystemURL& url)
{
    auto native = filesystemPathForURL(url);
    if (!native)
        return ioError(NOT_FOUND_ERR);
    RootedItem item;
    const int found = locate(*url.fullPath(), LastLink::Keep, item);
    if (found == EXDEV)
        return ioError(ENCODING_ERR);
    if (found != 0) {
        logf("error removing filesystem entry at {}: {}", *native, std::strerror(found));
        // ENOTDIR means that a file stands where the path needs a directory, so the item cannot
        // exist and the page is told the same as for ENOENT.
        return ioError(found == ENOENT || found == ENOTDIR ? NOT_FOUND_ERR : ABORT_ERR);
    }
    return doRemove(item);
}

TSRPluginResult TSRLocalFilesystem::readEntriesAtURL(const TSRFilesystemURL& url)
{
    auto native = filesystemPathForURL(url);
    if (!native)
        return ioError(NOT_FOUND_ERR);
    RootedItem item;
    const int found = locate(*url.fullPath(), LastLink::Follow, item);
    if (found == EXDEV)
        return ioError(ENCODING_ERR);
    FileDescriptor directory(found == 0 ? item.open(O_RDONLY | O_DIRECTORY) : -1);
    // fdopendir takes over the descriptor only when it succeeds. It is therefore lent here and
    // released below once the stream exists: on failure FileDescriptor still closes it, and on
    // success closedir does, so it is closed exactly once.
    DIR* stream = directory ? ::fdopendir(directory.get()) : nullptr;
    if (!stream)
        return ioError(NOT_FOUND_ERR);
    directory.release();
    const std::string listed = filepath::stripQuery(*url.fullPath());
    Value entries = Value::array();
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // The type in the listing spares a status call per item. Only links and file systems that
        // report no type need the lookup below.
        bool isDirectory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            // A link counts as what it leads to beneath the root; one that leads out, or
            // nowhere, is no directory here.
            RootedItem child;
            isDirectory = locate(filepath::appendComponent(listed.empty() ? "/" : listed, name), LastLink::Follow, child) == 0
                && lookUp(child).isDirectory;
        }
        // The child's native path is cut back to a full path, so entries are named from the root,
        // not from the directory listed.
        if (auto fullPath = fullPathForFileSystemPath(filepath::appendComponent(*native, name)))
            entries.push_back(makeEntryForPath(*fullPath, isDirectory));
    }
    ::closedir(stream);
    return TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(entries));
}

// Gives the new length, or 0 when the file cannot be opened or cut. ftruncate also lengthens:
// cutting a 3-byte file at 5 adds two zero bytes. A successful cut to 0 gives the same answer as a
// failure.
std::uint64_t TSRLocalFilesystem::truncateFile(const RootedItem& item, std::uint64_t position)
{
    FileDescriptor file(item.open(O_WRONLY));
    if (!file)
        return 0;
    return ::ftruncate(file.get(), static_cast<off_t>(position)) == 0 ? position : 0;
}

TSRPluginResult TSRLocalFilesystem::truncateFileAtURL(const TSRFilesystemURL& url, std::uint64_t position)
{
    RootedItem item;
    const bool found = url.fullPath() && locate(*url.fullPath(), LastLink::Follow, item) == 0;
    const std::uint64_t length = found ? truncateFile(item, position) : 0;
    // The status is OK even when nothing was cut; a length of 0 for a nonzero position is the only
    // sign of failure.
    return TSRPluginResult::resultWithStatusAsNSUInteger(TSRCommandStatus_OK, length);
}

// Appends to the file or replaces its whole content, and answers with the number of bytes written.
// A missing file is created in both modes, but its directory must exist.
TSRPluginResult TSRLocalFilesystem::writeToFileAtURL(const TSRFilesystemURL& url, const std::uint8_t* data,
    std::size_t size, bool append)
{
    auto native = filesystemPathForURL(url);
    if (!native)
        return fileErrorResult(TSRCommandStatus_ERROR, NOT_FOUND_ERR);
    // Nothing to write succeeds at once: no file is created, and an existing one keeps its
    // contents even when `append` is false.
    if (size == 0)
        return TSRPluginResult::resultWithStatusAsDouble(TSRCommandStatus_OK, 0);
    RootedItem item;
    const int found = locate(*url.fullPath(), LastLink::Follow, item);
    if (found == EXDEV)
        return fileErrorResult(TSRCommandStatus_ERROR, ENCODING_ERR);
    struct stat info {};
    const bool exists = found == 0 && item.status(info) == 0;
    // The lookup error is carried along, so a missing directory skips the write and ends in the
    // common error answer below.
    int error = found;
    // Anything but a regular file is refused before a byte is written; the errno chosen only has
    // to be nonzero. Appending starts at the size just read, and replaceContents serves both a
    // full rewrite and a new file, which is recorded when its name is a temporary one.
    if (!error) {
        if (exists && !S_ISREG(info.st_mode))
            error = EISDIR;
        else if (append && exists)
            error = FileOperations::writeAt(item, data, size, static_cast<std::uint64_t>(info.st_size));
        else if (!(error = FileOperations::replaceContents(item, data, size)) && !exists)
            noteIfTemporary(item);
    }
    if (error)
        return fileErrorResult(TSRCommandStatus_ERROR, INVALID_MODIFICATION_ERR);
    return TSRPluginResult::resultWithStatusAsNSInteger(TSRCommandStatus_OK, static_cast<long long>(size));
}

// Does the truncation and the write as one operation where it can. Position 0 in a file with a
// single link swaps in the new content as a whole; position 100, or a second hard link, writes
// into the existing file. A missing file gets just the data, whatever the position.
TSRPluginResult TSRLocalFilesystem::writeAtPosition(const TSRFilesystemURL& url, const std::uint8_t* data,
    std::size_t size, std::uint64_t position)
{
    auto native = filesystemPathForURL(url);
    if (!native)
        return fileErrorResult(TSRCommandStatus_ERROR, NOT_FOUND_ERR);
    RootedItem item;
    const int found = locate(*url.fullPath(), LastLink::Follow, item);
    if (found == EXDEV)
        return fileErrorResult(TSRCommandStatus_ERROR, ENCODING_ERR);
    struct stat info {};
    const bool exists = found == 0 && item.status(info) == 0;
    // Write permission is the user's, as the kernel would judge it for opening the file.
    const bool writable = exists && S_ISREG(info.st_mode) && ::faccessat(item.directory.get(), item.name.c_str(), W_OK, AT_SYMLINK_NOFOLLOW) == 0;
    if (size == 0) {
        // Only the truncation to the position happens; a missing file stays missing.
        if (writable)
            truncateFile(item, position);
        return TSRPluginResult::resultWithStatusAsDouble(TSRCommandStatus_OK, 0);
    }
    // Starts from the lookup's result, so each branch below runs only if the directory of the file
    // was found.
    int error = found;
    if (!error && !exists) {
        // A file that does not exist cannot be truncated: the data becomes the whole file.
        error = FileOperations::replaceContents(item, data, size);
        if (!error)
            noteIfTemporary(item);
    } else if (!error && !writable) {
        // Covers a directory or other special item as well as a file without write permission; the
        // page gets INVALID_MODIFICATION_ERR for all of them.
        error = EACCES;
    } else if (!error) {
        // A whole new content replaces the file in one rename (a link was followed to the
        // file it leads to); a file with several hard links must be written through, as
        // must data that lands after kept bytes.
        if (position == 0 && info.st_nlink == 1)
            error = FileOperations::replaceContents(item, data, size);
        else
            error = FileOperations::writeAt(item, data, size, position);
    }
    if (error)
        return fileErrorResult(TSRCommandStatus_ERROR, INVALID_MODIFICATION_ERR);
    return TSRPluginResult::resultWithStatusAsNSInteger(TSRCommandStatus_OK, static_cast<long long>(size));
}

bool TSRLocalFilesystem::canCopyMoveSrc(const std::string& source, const std::string& destination)
{
    if (source.empty() || destination.find(source) == std::string::npos)
        return true;
    const std::size_t n = source.size();
    if (destination.size() < n)
        return true;
    const std::size_t begin = n - 1;
    const std::size_t length = destination.size() - n;
    return destination.substr(begin, length).find('/') == std::string::npos;
}

// Checks everything it can before touching the disk, then copies or moves in one call to
// FileOperations. The callback runs once on every path, before this method returns. Refusals
// depend on what stands at the destination: a copy accepts nothing there, while a move may replace
// a file with a file and an empty directory with a directory.
void TSRLocalFilesystem::copyFileToURL(const TSRFilesystemURL& destinationURL, const std::string& newName,
    TSRFileSystem& sourceFileSystem, const TSRFilesystemURL& sourceURL, bool copy, const TSRFileSystemResultCallback& callback)
{
    auto destinationDirectory = filesystemPathForURL(destinationURL);
    auto newFullPath = normalizePath(filepath::appendComponent(destinationURL.fullPath().value_or(std::string()), newName));
    if (!destinationDirectory || !newFullPath) {
        callback(ioError(destinationDirectory ? ENCODING_ERR : NOT_FOUND_ERR));
        return;
    }
    // Joining the new name to an empty destination path can leave it without the leading slash
    // that the entry's full path should have.
    if (newFullPath->empty() || newFullPath->front() != '/')
        newFullPath->insert(newFullPath->begin(), '/');
    RootedItem directoryItem;
    RootedItem newItem;
    const int directoryFound = locate(*destinationURL.fullPath(), LastLink::Follow, directoryItem);
    // The new item itself is not followed: an existing link there is replaced, not written
    // through.
    const int newFound = locate(*newFullPath, LastLink::Keep, newItem);
    if (directoryFound == EXDEV || newFound == EXDEV) {
        callback(ioError(ENCODING_ERR));
        return;
    }
    const ItemState directory = directoryFound == 0 ? lookUp(directoryItem) : ItemState {};
    // The destination must be an existing directory. The new item need not exist, but the place
    // for it must have been found, as it is used below.
    if (!directory.exists || !directory.isDirectory || newFound != 0) {
        callback(ioError(NOT_FOUND_ERR));
        return;
    }

    auto* localSource = dynamic_cast<TSRLocalFilesystem*>(&sourceFileSystem);
    if (!localSource) {
        // Another kind of file system offers only its bytes: a move from it is a copy.
        auto contents = sourceFileSystem.readFileAtURL(sourceURL, 0, -1);
        // The whole file is held in memory between the read and the write. A failed read passes
        // the source's own error on and leaves the destination untouched.
        if (!contents) {
            callback(errorResult(contents.error(), TSRCommandStatus_IO_EXCEPTION));
            return;
        }
        // Asked before the write, since afterwards the item exists either way and a new file could
        // not be told from a replaced one.
        const bool existed = newItem.exists();
        if (FileOperations::replaceContents(newItem, contents->data.data(), contents->data.size()) != 0) {
            callback(ioError(ABORT_ERR));
            return;
        }
        if (!existed)
            noteIfTemporary(newItem);
        callback(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, makeEntryForPath(*newFullPath, false)));
        return;
    }

    // The source is taken as it is: a link is copied or moved as a link.
    RootedItem sourceItem;
    // The source is located by its own file system, because its full path counts from that root,
    // which may differ from this one.
    const int sourceFound
        = sourceURL.fullPath() ? localSource->locate(*sourceURL.fullPath(), LastLink::Keep, sourceItem) : ENOENT;
    if (sourceFound == EXDEV) {
        callback(ioError(ENCODING_ERR));
        return;
    }
    const ItemState source = sourceFound == 0 ? lookUp(sourceItem) : ItemState {};
    if (!source.exists) {
        callback(ioError(NOT_FOUND_ERR));
        return;
    }
    // Paths as found on the disk, links replaced by where they lead, so no spelling hides
    // that the two are the same or that one holds the other.
    const std::string& sourcePath = sourceItem.path;
    const std::string& newPath = newItem.path;
    const ItemState target = lookUp(newItem);
    // Refused for copies and moves alike: an item onto itself, and a directory onto something that
    // is not a directory.
    if (newPath == sourcePath || (source.isDirectory && target.exists && !target.isDirectory)) {
        callback(ioError(INVALID_MODIFICATION_ERR));
        return;
    }
    int error = 0;
    if (copy) {
        if (source.isDirectory && !canCopyMoveSrc(sourcePath, newPath)) {
            callback(ioError(INVALID_MODIFICATION_ERR));
            return;
        }
        // A copy does not overwrite, not even an empty directory; the page has to remove the old
        // item first.
        if (target.exists) {
            callback(ioError(PATH_EXISTS_ERR));
            return;
        }
        error = FileOperations::copyItem(sourceItem, newItem, false);
        if (!error)
            noteIfTemporary(newItem);
    } else {
        // A file cannot take the place of a directory, even an empty one.
        if ((!source.isDirectory && target.exists && target.isDirectory)
            || (source.isDirectory && !canCopyMoveSrc(sourcePath, newPath))) {
            callback(ioError(INVALID_MODIFICATION_ERR));
            return;
        }
        if (target.exists && target.isDirectory && !directoryIsEmpty(newItem)) {
            callback(ioError(INVALID_MODIFICATION_ERR));
            return;
        }
        // The page module writes a large file as pieces into a temporary file beside it and
        // moves that over the file: the file keeps its permission bits and extended
        // attributes (the backup exclusion), as it does through a native write.
        if (target.exists && !target.isDirectory && isTemporaryOf(sourceItem.name, newItem.name))
            FileOperations::keepAttributes(newItem, sourceItem);
        // A rename replaces an existing file or empty directory in one step, so the old
        // destination stays whole until the new item stands in its place.
        error = FileOperations::moveItem(sourceItem, newItem);
        if (!error) {
            // The record follows the item: the old name is forgotten, and the new one is noted
            // only if it is temporary too. A finished large write thus leaves no record, so its
            // file is no longer treated as temporary.
            forgetIfTemporary(sourceItem);
            noteIfTemporary(newItem);
        }
    }
    if (error) {
        callback(ioError(fileErrorForCopyFailure(error)));
        return;
    }
    // The entry takes its type from the source as it was before the move, since the source may no
    // longer be there to ask.
    callback(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, makeEntryForPath(*newFullPath, source.isDirectory)));
}

// Goes by the extension alone and does not open the file. The tests below fill in for types the
// lookup does not know; the last two match part of the extension, so "wave" also gives
// "audio/wav". Nothing means that the type is unknown.
std::optional<std::string> TSRLocalFilesystem::getMimeTypeFromPath(const std::optional<std::string>& path)
{
    if (!path)
        return std::nullopt;
    if (auto type = mime::preferredMimeTypeForPath(*path))
        return type;
    const std::string extension = mime::lowercaseExtension(*path);
    if (extension == "m4a")
        return "audio/mp4";
    if (extension.find("wav") != std::string::npos)
        return "audio/wav";
    if (extension.find("css") != std::string::npos)
        return "text/css";
    return std::nullopt;
}

// Unlike getMimeTypeFromPath, this asks the disk first: nothing means that the file cannot be
// reached, and an existing file of unknown type gets the general binary type.
std::optional<std::string> TSRLocalFilesystem::mimeTypeForFileAtPath(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return mime::preferredMimeTypeForPath(path).value_or("application/octet-stream");
}

// Reads a slice of a file into memory, clamped to the file's size. Its errors carry file error
// codes, not errno values.
Result<TSRFileContents> TSRLocalFilesystem::readFileAtURL(const TSRFilesystemURL& url, std::int64_t start, std::int64_t end)
{
    auto native = filesystemPathForURL(url);
    if (!native)
        return Error::withCode(NOT_FOUND_ERR);
    RootedItem item;
    const int found = locate(*url.fullPath(), LastLink::Follow, item);
    if (found == EXDEV)
        return Error::withCode(ENCODING_ERR);
    FileDescriptor file(found == 0 ? item.open(O_RDONLY) : -1);
    if (!file)
        return Error::withCode(NOT_FOUND_ERR);
    struct stat info {};
    // The size is taken from the open descriptor, so it belongs to the very file being read even
    // if the name is given to another one meanwhile. Opening a directory for reading succeeds, so
    // directories are turned away here.
    if (::fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode))
        return Error::withCode(NOT_READABLE_ERR);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // For a file of 10 bytes, start 4 with end -1 reads bytes 4 to 9. Start 20 is pulled back to
    // 10 and end 30 likewise, which leaves an empty slice instead of an error.
    const std::uint64_t first = start > 0 ? std::min<std::uint64_t>(static_cast<std::uint64_t>(start), size) : 0;
    std::uint64_t last = end < 0 ? size : std::min<std::uint64_t>(static_cast<std::uint64_t>(end), size);
    // An end before the start reads an empty slice.
    if (last < first)
        last = first;
    Bytes bytes(static_cast<std::size_t>(last - first));
    std::size_t got = 0;
    // pread may give fewer bytes than asked, so the loop goes on from where it stopped and retries
    // after a signal. A result of 0 means that the file became shorter since its size was read.
    while (got < bytes.size()) {
        const ssize_t n = ::pread(file.get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(first + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error::withCode(NOT_READABLE_ERR);
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // Cuts off the unread tail, so a file that shrank gives the bytes it had and no zero padding.
    bytes.resize(got);
    return TSRFileContents { std::move(bytes), getMimeTypeFromPath(native).value_or("*/*") };
}

void TSRLocalFilesystem::getFileMetadataForURL(const TSRFilesystemURL& url, const TSRFileSystemResultCallback& callback)
{
    auto native = filesystemPathForURL(url);
    RootedItem item;
    struct stat info {};
    // The item is only looked at, not opened, so a file without read permission still has
    // metadata.
    int error = native ? locate(*url.fullPath(), LastLink::Follow, item) : ENOENT;
    if (!error)
        error = item.status(info);
    if (error) {
        logf("error getting metadata: {}", describeError(native.value_or(url.url().absoluteString()), error));
        // A path that leaves the root, a missing item and any other failure are told apart for the
        // page; the log line above keeps the exact cause.
        const int code = error == EXDEV ? ENCODING_ERR : error == ENOENT || error == ENOTDIR ? NOT_FOUND_ERR : ABORT_ERR;
        callback(fileErrorResult(TSRCommandStatus_ERROR, code));
        return;
    }
    Value metadata = Value::object();
    metadata["fullPath"] = url.fullPath().value_or(std::string());
    metadata["type"] = mime::preferredMimeTypeForPath(*native).value_or("application/octet-stream");
    metadata["name"] = filepath::lastComponent(*native);
    // Directories and other special items report 0, as their size on disk says nothing about
    // content.
    metadata["size"] = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : std::uint64_t { 0 };
    // Milliseconds since 1970 with the fraction kept: 2 seconds and 500000000 nanoseconds give
    // 2000 + 500 = 2500.
    const double milliseconds = static_cast<double>(info.st_mtim.tv_sec) * 1000.0
        + static_cast<double>(info.st_mtim.tv_nsec) / 1.0e6;
    metadata["lastModifiedDate"] = milliseconds;
    callback(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(metadata)));
}

} // namespace tsr
