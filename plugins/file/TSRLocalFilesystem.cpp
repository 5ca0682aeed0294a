#include "plugins/file/TSRLocalFilesystem.h"

#include "base/JsonHelpers.h"

#include "base/Log.h"
#include "plugins/file/FileOperations.h"
#include "plugins/file/FilePath.h"
#include "base/MimeType.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tsr {

namespace fs = std::filesystem;

namespace {

// The extended attribute that desktop backup tools read to leave an item out.
constexpr const char* kBackupAttribute = "user.xdg.robots.backup";
constexpr const char* kExcludeFromBackupKey = "com.apple.MobileBackup";

struct ItemState {
    bool exists = false;
    bool isDirectory = false;
};

ItemState lookUp(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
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

bool directoryIsEmpty(const std::string& path)
{
    std::error_code ec;
    return fs::directory_iterator(path, ec) == fs::directory_iterator();
}

} // namespace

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
{
    while (m_fsRoot.size() > 1 && m_fsRoot.back() == '/')
        m_fsRoot.pop_back();
}

std::optional<std::string> TSRLocalFilesystem::normalizePath(const std::string& fullPath) const
{
    return filepath::normalize(fullPath, !confinesPaths());
}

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
    return path.substr(m_fsRoot.size());
}

std::optional<TSRFilesystemURL> TSRLocalFilesystem::URLforFullPath(const std::optional<std::string>& fullPath) const
{
    if (!fullPath)
        return std::nullopt;
    std::string text = "tsrfile://localhost/";
    text.append(name());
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
    auto native = filesystemPathForURL(url);
    if (!native)
        return std::nullopt;
    const ItemState state = lookUp(*native);
    if (!state.exists)
        return std::nullopt;
    return makeEntryForPath(*url.fullPath(), state.isDirectory);
}

TSRPluginResult TSRLocalFilesystem::entryForLocalURI(const TSRFilesystemURL& url)
{
    if (auto entry = makeEntryForLocalURL(url))
        return TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(*entry));
    return ioError(NOT_FOUND_ERR);
}

TSRPluginResult TSRLocalFilesystem::getFileForURL(const TSRFilesystemURL& baseURL,
    const std::optional<std::string>& requestedPath, const Value& options)
{
    const bool create = flagOption(options, "create");
    const bool exclusive = flagOption(options, "exclusive");
    const bool getDir = flagOption(options, "getDir");

    if (!requestedPath || requestedPath->find(':') != std::string::npos)
        return ioError(ENCODING_ERR);
    auto joined = normalizePath(filepath::appendComponent(baseURL.fullPath().value_or(std::string()), *requestedPath));
    if (!joined)
        return ioError(ENCODING_ERR);
    auto url = URLforFullPath(joined);
    auto native = url ? filesystemPathForURL(*url) : std::nullopt;
    if (!native)
        return ioError(ENCODING_ERR);
    const ItemState state = lookUp(*native);

    if (state.exists && !create && state.isDirectory != getDir)
        return ioError(TYPE_MISMATCH_ERR);
    if (!state.exists && !create)
        return ioError(NOT_FOUND_ERR);
    if (state.exists && create && exclusive)
        return ioError(PATH_EXISTS_ERR);
    if (!state.exists) {
        if (getDir) {
            if (::mkdir(native->c_str(), 0777) != 0) {
                logf("error creating directory: {}", describeError(*native, errno));
                return ioError(ABORT_ERR);
            }
        } else {
            const int fd = ::open(native->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0)
                return ioError(ABORT_ERR);
            ::close(fd);
        }
    }
    return TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, makeEntryForPath(*url->fullPath(), getDir));
}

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
    auto native = filesystemPathForFullPath(*parentPath);
    if (!native)
        return ioError(NOT_FOUND_ERR);
    const ItemState state = lookUp(*native);
    if (!state.exists)
        return ioError(NOT_FOUND_ERR);
    return TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, makeEntryForPath(*parentPath, state.isDirectory));
}

TSRPluginResult TSRLocalFilesystem::setMetadataForURL(const TSRFilesystemURL& url, const Value& metadata)
{
    const auto failed = TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR);
    if (!metadata.is_object())
        return failed;
    auto it = metadata.find(kExcludeFromBackupKey);
    if (it == metadata.end() || !truthValue(*it))
        return failed;
    const bool exclude = *truthValue(*it);
    auto native = filesystemPathForURL(url);
    if (!native)
        return failed;
    const char* value = exclude ? "false" : "true";
    if (::setxattr(native->c_str(), kBackupAttribute, value, std::strlen(value), 0) != 0)
        return failed;
    return TSRPluginResult::resultWithStatus(TSRCommandStatus_OK);
}

TSRPluginResult TSRLocalFilesystem::doRemove(const std::string& path)
{
    try {
        std::error_code ec;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0)
            ec = std::error_code(errno, std::generic_category());
        else
            fs::remove_all(path, ec);
        if (!ec)
            return TSRPluginResult::resultWithStatus(TSRCommandStatus_OK);
        logf("error removing filesystem entry at {}: {}", path, ec.message());
        switch (ec.value()) {
        case ENOENT:
            return ioError(NOT_FOUND_ERR);
        case EACCES:
        case EPERM:
        case EROFS:
            return ioError(NO_MODIFICATION_ALLOWED_ERR);
        default:
            return ioError(ABORT_ERR);
        }
    } catch (...) {
        return fileErrorResult(TSRCommandStatus_ERROR, SYNTAX_ERR);
    }
}

TSRPluginResult TSRLocalFilesystem::removeFileAtURL(const TSRFilesystemURL& url)
{
    auto native = filesystemPathForURL(url);
    if (!native)
        return ioError(NOT_FOUND_ERR);
    const ItemState state = lookUp(*native);
    if (!state.exists)
        return ioError(NOT_FOUND_ERR);
    if (state.isDirectory && !directoryIsEmpty(*native))
        return ioError(INVALID_MODIFICATION_ERR);
    return doRemove(*native);
}

TSRPluginResult TSRLocalFilesystem::recursiveRemoveFileAtURL(const TSRFilesystemURL& url)
{
    auto native = filesystemPathForURL(url);
    if (!native)
        return ioError(NOT_FOUND_ERR);
    return doRemove(*native);
}

TSRPluginResult TSRLocalFilesystem::readEntriesAtURL(const TSRFilesystemURL& url)
{
    auto native = filesystemPathForURL(url);
    if (!native)
        return ioError(NOT_FOUND_ERR);
    std::error_code ec;
    fs::directory_iterator it(*native, ec);
    if (ec)
        return ioError(NOT_FOUND_ERR);
    Value entries = Value::array();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string child = filepath::appendComponent(*native, it->path().filename().string());
        std::error_code typeError;
        const bool isDirectory = it->is_directory(typeError);
        if (auto fullPath = fullPathForFileSystemPath(child))
            entries.push_back(makeEntryForPath(*fullPath, isDirectory));
    }
    return TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(entries));
}

std::uint64_t TSRLocalFilesystem::truncateFile(const std::string& path, std::uint64_t position)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::uint64_t length = 0;
    if (::ftruncate(fd, static_cast<off_t>(position)) == 0)
        length = position;
    ::close(fd);
    return length;
}

TSRPluginResult TSRLocalFilesystem::truncateFileAtURL(const TSRFilesystemURL& url, std::uint64_t position)
{
    auto native = filesystemPathForURL(url);
    const std::uint64_t length = native ? truncateFile(*native, position) : 0;
    return TSRPluginResult::resultWithStatusAsNSUInteger(TSRCommandStatus_OK, length);
}

TSRPluginResult TSRLocalFilesystem::writeToFileAtURL(const TSRFilesystemURL& url, const std::uint8_t* data,
    std::size_t size, bool append)
{
    auto native = filesystemPathForURL(url);
    if (!native)
        return fileErrorResult(TSRCommandStatus_ERROR, NOT_FOUND_ERR);
    if (size == 0)
        return TSRPluginResult::resultWithStatusAsDouble(TSRCommandStatus_OK, 0);
    struct stat info {};
    const bool exists = ::stat(native->c_str(), &info) == 0;
    int error = 0;
    if (exists && !S_ISREG(info.st_mode))
        error = EISDIR;
    else if (exists && ::access(native->c_str(), W_OK) != 0)
        error = errno;
    else if (append && exists)
        error = FileOperations::writeAt(*native, data, size, static_cast<std::uint64_t>(info.st_size));
    else
        error = FileOperations::replaceContents(*native, data, size);
    if (error)
        return fileErrorResult(TSRCommandStatus_ERROR, INVALID_MODIFICATION_ERR);
    return TSRPluginResult::resultWithStatusAsNSInteger(TSRCommandStatus_OK, static_cast<long long>(size));
}

TSRPluginResult TSRLocalFilesystem::writeAtPosition(const TSRFilesystemURL& url, const std::uint8_t* data,
    std::size_t size, std::uint64_t position)
{
    auto native = filesystemPathForURL(url);
    if (!native)
        return fileErrorResult(TSRCommandStatus_ERROR, NOT_FOUND_ERR);
    struct stat link {};
    struct stat info {};
    const bool exists = ::stat(native->c_str(), &info) == 0;
    const bool writable = exists && S_ISREG(info.st_mode) && ::access(native->c_str(), W_OK) == 0;
    if (size == 0) {
        // Only the truncation to the position happens; a missing file stays missing.
        if (writable)
            truncateFile(*native, position);
        return TSRPluginResult::resultWithStatusAsDouble(TSRCommandStatus_OK, 0);
    }
    int error = 0;
    if (!exists) {
        // A file that does not exist cannot be truncated: the data becomes the whole file.
        error = FileOperations::replaceContents(*native, data, size);
    } else if (!writable) {
        error = EACCES;
    } else {
        const bool plainFile = ::lstat(native->c_str(), &link) == 0 && S_ISREG(link.st_mode) && link.st_nlink == 1;
        // A whole new content replaces the file in one rename; a link or a shared inode must
        // be written through, as must data that lands after kept bytes.
        if (position == 0 && plainFile)
            error = FileOperations::replaceContents(*native, data, size);
        else
            error = FileOperations::writeAt(*native, data, size, position);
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

void TSRLocalFilesystem::copyFileToURL(const TSRFilesystemURL& destinationURL, const std::string& newName,
    TSRFileSystem& sourceFileSystem, const TSRFilesystemURL& sourceURL, bool copy, const TSRFileSystemResultCallback& callback)
{
    auto destinationDirectory = filesystemPathForURL(destinationURL);
    auto newFullPath = normalizePath(filepath::appendComponent(destinationURL.fullPath().value_or(std::string()), newName));
    if (!destinationDirectory || !newFullPath) {
        callback(ioError(destinationDirectory ? ENCODING_ERR : NOT_FOUND_ERR));
        return;
    }
    if (newFullPath->empty() || newFullPath->front() != '/')
        newFullPath->insert(newFullPath->begin(), '/');
    auto newPath = filesystemPathForFullPath(*newFullPath);
    const ItemState directory = lookUp(*destinationDirectory);
    if (!directory.exists || !directory.isDirectory || !newPath) {
        callback(ioError(NOT_FOUND_ERR));
        return;
    }

    auto* localSource = dynamic_cast<TSRLocalFilesystem*>(&sourceFileSystem);
    if (!localSource) {
        // Another kind of file system offers only its bytes: a move from it is a copy.
        auto contents = sourceFileSystem.readFileAtURL(sourceURL, 0, -1);
        if (!contents) {
            callback(errorResult(contents.error(), TSRCommandStatus_IO_EXCEPTION));
            return;
        }
        if (FileOperations::replaceContents(*newPath, contents->data.data(), contents->data.size()) != 0) {
            callback(ioError(ABORT_ERR));
            return;
        }
        callback(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, makeEntryForPath(*newFullPath, false)));
        return;
    }

    auto sourcePath = localSource->filesystemPathForURL(sourceURL);
    const ItemState source = sourcePath ? lookUp(*sourcePath) : ItemState {};
    if (!source.exists) {
        callback(ioError(NOT_FOUND_ERR));
        return;
    }
    const ItemState target = lookUp(*newPath);
    if (*newPath == *sourcePath || (source.isDirectory && target.exists && !target.isDirectory)) {
        callback(ioError(INVALID_MODIFICATION_ERR));
        return;
    }
    int error = 0;
    if (copy) {
        if (source.isDirectory && !canCopyMoveSrc(*sourcePath, *newPath)) {
            callback(ioError(INVALID_MODIFICATION_ERR));
            return;
        }
        if (target.exists) {
            callback(ioError(PATH_EXISTS_ERR));
            return;
        }
        error = FileOperations::copyItem(*sourcePath, *newPath, false);
    } else {
        if ((!source.isDirectory && target.exists && target.isDirectory)
            || (source.isDirectory && !canCopyMoveSrc(*sourcePath, *newPath))) {
            callback(ioError(INVALID_MODIFICATION_ERR));
            return;
        }
        if (target.exists && target.isDirectory && !directoryIsEmpty(*newPath)) {
            callback(ioError(INVALID_MODIFICATION_ERR));
            return;
        }
        // A rename replaces an existing file or empty directory in one step, so the old
        // destination stays whole until the new item stands in its place.
        error = FileOperations::moveItem(*sourcePath, *newPath);
    }
    if (error) {
        callback(ioError(fileErrorForCopyFailure(error)));
        return;
    }
    callback(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, makeEntryForPath(*newFullPath, source.isDirectory)));
}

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

std::optional<std::string> TSRLocalFilesystem::mimeTypeForFileAtPath(const std::string& path)
{
    if (!lookUp(path).exists)
        return std::nullopt;
    return mime::preferredMimeTypeForPath(path).value_or("application/octet-stream");
}

Result<TSRFileContents> TSRLocalFilesystem::readFileAtURL(const TSRFilesystemURL& url, std::int64_t start, std::int64_t end)
{
    auto native = filesystemPathForURL(url);
    if (!native)
        return Error::withCode(NOT_FOUND_ERR);
    const int fd = ::open(native->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Error::withCode(NOT_FOUND_ERR);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return Error::withCode(NOT_READABLE_ERR);
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t first = start > 0 ? std::min<std::uint64_t>(static_cast<std::uint64_t>(start), size) : 0;
    std::uint64_t last = end < 0 ? size : std::min<std::uint64_t>(static_cast<std::uint64_t>(end), size);
    // An end before the start reads an empty slice.
    if (last < first)
        last = first;
    Bytes bytes(static_cast<std::size_t>(last - first));
    std::size_t got = 0;
    bool failed = false;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(first + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (failed)
        return Error::withCode(NOT_READABLE_ERR);
    bytes.resize(got);
    return TSRFileContents { std::move(bytes), getMimeTypeFromPath(native).value_or("*/*") };
}

void TSRLocalFilesystem::getFileMetadataForURL(const TSRFilesystemURL& url, const TSRFileSystemResultCallback& callback)
{
    auto native = filesystemPathForURL(url);
    struct stat info {};
    if (!native || ::stat(native->c_str(), &info) != 0) {
        const int error = native ? errno : ENOENT;
        logf("error getting metadata: {}", describeError(native.value_or(url.url().absoluteString()), error));
        callback(fileErrorResult(TSRCommandStatus_ERROR, error == ENOENT || error == ENOTDIR ? NOT_FOUND_ERR : ABORT_ERR));
        return;
    }
    Value metadata = Value::object();
    metadata["fullPath"] = url.fullPath().value_or(std::string());
    if (auto type = mimeTypeForFileAtPath(*native))
        metadata["type"] = *type;
    else
        metadata["type"] = nullptr;
    metadata["name"] = filepath::lastComponent(*native);
    metadata["size"] = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : std::uint64_t { 0 };
    const double milliseconds = static_cast<double>(info.st_mtim.tv_sec) * 1000.0
        + static_cast<double>(info.st_mtim.tv_nsec) / 1.0e6;
    metadata["lastModifiedDate"] = milliseconds;
    callback(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(metadata)));
}

} // namespace tsr
