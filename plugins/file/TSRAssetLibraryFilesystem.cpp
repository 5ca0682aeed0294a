/*
 * Answers file system requests for assets by turning the request URL into an assets-library URL
 * and asking the PhotoLibrary for the file behind it. Reading and metadata both take that route
 * and tell a missing asset from an unreadable one. Entries are built from the URL text alone,
 * without a lookup, so an entry is no proof that the asset exists. Requests to change or list the
 * library get a fixed error and never reach the disk.
 */
#include "plugins/file/TSRAssetLibraryFilesystem.h"

#include "base/Log.h"
#include "plugins/file/FilePath.h"
#include "plugins/file/TSRLocalFilesystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsr {

namespace {

// Has no trailing slash, because the conversion below needs the slash that follows it.
constexpr std::string_view kLocalPrefix = "tsrfile://localhost/assets-library";

// Carries a numeric file error code under the I/O exception status; some refusals below answer
// with a text or a bare status instead.
TSRPluginResult ioError(int code) { return fileErrorResult(TSRCommandStatus_IO_EXCEPTION, code); }

} // namespace

TSRAssetLibraryFilesystem::TSRAssetLibraryFilesystem(std::string name, PhotoLibrary library)
    : TSRFileSystem(std::move(name))
    , m_library(std::move(library))
{
}

Url TSRAssetLibraryFilesystem::assetLibraryURLForLocalURL(const TSRFilesystemURL& url)
{
    const std::string& text = url.url().absoluteString();
    if (url.url().scheme() == kTSRFilesystemURLPrefix && text.starts_with(kLocalPrefix)) {
        if (auto asset = Url::parse("assets-library:/" + text.substr(kLocalPrefix.size())))
            return *asset;
        return {};
    }
    // A URL in another form, such as one that is already an assets-library URL, passes through
    // unchanged.
    return url.url();
}

std::optional<std::string> TSRAssetLibraryFilesystem::getMimeTypeFromPath(const std::optional<std::string>& path)
{
    return TSRLocalFilesystem::getMimeTypeFromPath(path);
}

Value TSRAssetLibraryFilesystem::makeEntryForPath(const std::string& fullPath, bool isDirectory)
{
    std::string path = fullPath;
    const std::string lastComponent = filepath::lastComponent(path);
    // A directory's fullPath ends in exactly one added slash if it had none; the name was taken
    // without it.
    if (isDirectory && (path.empty() || path.back() != '/'))
        path.push_back('/');
    const std::string assetText = "assets-library:/" + path;
    // Stays the plain asset URL when the text does not parse.
    std::string nativeURL = assetText;
    if (auto asset = Url::parse(assetText))
        nativeURL = transformedURL(*asset).absoluteString();
    Value entry = Value::object();
    entry["isFile"] = !isDirectory;
    entry["isDirectory"] = isDirectory;
    entry["name"] = lastComponent;
    entry["fullPath"] = path;
    entry["filesystemName"] = name();
    entry["nativeURL"] = nativeURL;
    return entry;
}

std::optional<Value> TSRAssetLibraryFilesystem::makeEntryForLocalURL(const TSRFilesystemURL& url)
{
    // Assets are described as files, never as directories. A URL without a full path gives an
    // entry with an empty one.
    return makeEntryForPath(url.fullPath().value_or(std::string()), false);
}

TSRPluginResult TSRAssetLibraryFilesystem::entryForLocalURI(const TSRFilesystemURL& url)
{
    // makeEntryForLocalURL returns a value in every case, so it is dereferenced without a test.
    return TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, *makeEntryForLocalURL(url));
}

TSRPluginResult TSRAssetLibraryFilesystem::getFileForURL(const TSRFilesystemURL&, const std::optional<std::string>&,
    const Value&)
{
    return TSRPluginResult::resultWithStatus(TSRCommandStatus_MALFORMED_URL_EXCEPTION,
        "getFile not supported for assets-library URLs.");
}

TSRPluginResult TSRAssetLibraryFilesystem::getParentForURL(const TSRFilesystemURL&) { return ioError(NOT_READABLE_ERR); }

TSRPluginResult TSRAssetLibraryFilesystem::setMetadataForURL(const TSRFilesystemURL&, const Value&)
{
    return TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR);
}

TSRPluginResult TSRAssetLibraryFilesystem::removeFileAtURL(const TSRFilesystemURL&)
{
    return ioError(INVALID_MODIFICATION_ERR);
}

TSRPluginResult TSRAssetLibraryFilesystem::recursiveRemoveFileAtURL(const TSRFilesystemURL&)
{
    return TSRPluginResult::resultWithStatus(TSRCommandStatus_MALFORMED_URL_EXCEPTION,
        "removeRecursively not supported for assets-library URLs.");
}

TSRPluginResult TSRAssetLibraryFilesystem::readEntriesAtURL(const TSRFilesystemURL&)
{
    return TSRPluginResult::resultWithStatus(TSRCommandStatus_MALFORMED_URL_EXCEPTION,
        "readEntries not supported for assets-library URLs.");
}

TSRPluginResult TSRAssetLibraryFilesystem::truncateFileAtURL(const TSRFilesystemURL&, std::uint64_t)
{
    return ioError(NO_MODIFICATION_ALLOWED_ERR);
}

TSRPluginResult TSRAssetLibraryFilesystem::writeToFileAtURL(const TSRFilesystemURL&, const std::uint8_t*, std::size_t, bool)
{
    return ioError(NO_MODIFICATION_ALLOWED_ERR);
}

TSRPluginResult TSRAssetLibraryFilesystem::writeAtPosition(const TSRFilesystemURL&, const std::uint8_t*, std::size_t,
    std::uint64_t)
{
    return ioError(NO_MODIFICATION_ALLOWED_ERR);
}

// Refuses the library as the destination of a copy or move. The callback runs before this method
// returns.
void TSRAssetLibraryFilesystem::copyFileToURL(const TSRFilesystemURL&, const std::string&, TSRFileSystem&,
    const TSRFilesystemURL&, bool, const TSRFileSystemResultCallback& callback)
{
    callback(ioError(INVALID_MODIFICATION_ERR));
}

std::optional<std::string> TSRAssetLibraryFilesystem::filesystemPathForURL(const TSRFilesystemURL& url)
{
    // Both URL forms are accepted. The result is the path as written in the URL, not the place of
    // the asset on disk, which the library's lookup gives.
    std::string path = url.url().scheme() == kTSRAssetsLibraryScheme ? url.url().path() : url.fullPath().value_or(std::string());
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

// Reads a slice of the asset into memory. A URL that names nothing gives NOT_FOUND_ERR; a refused
// library, a refused file or a failed open gives SECURITY_ERR.
Result<TSRFileContents> TSRAssetLibraryFilesystem::readFileAtURL(const TSRFilesystemURL& url, std::int64_t start, std::int64_t end)
{
    const auto lookup = m_library.lookUp(assetLibraryURLForLocalURL(url));
    if (lookup.status == PhotoLibrary::Status::NotFound)
        return Error::withCode(NOT_FOUND_ERR);
    // An unreadable lookup has no path to open, so it takes the value of a failed open and shares
    // the error branch below.
    const int fd = lookup.status == PhotoLibrary::Status::Found ? ::open(lookup.path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        // The lookup explains its own refusals; its error is empty when the file was found but
        // could not be opened or measured.
        logf("Error: {}", lookup.error.empty() ? lookup.path.string() + ": cannot be read" : lookup.error);
        if (fd >= 0)
            ::close(fd);
        return Error::withCode(SECURITY_ERR);
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // A negative start reads from the beginning, and one past the end becomes the size, which
    // keeps the subtraction below from wrapping around and gives an empty slice.
    const std::uint64_t first = start > 0 ? std::min<std::uint64_t>(static_cast<std::uint64_t>(start), size) : 0;
    // As the library reads: an end after the start bounds the slice, anything else reads
    // to the end of the asset.
    const std::uint64_t length = start < end ? static_cast<std::uint64_t>(end - start) : size;
    // With a size of 10, start 2 and end 5 give min(3, 8) = 3 bytes; start 4 and end 0 give
    // min(10, 6) = 6.
    Bytes bytes(static_cast<std::size_t>(std::min<std::uint64_t>(length, size - first)));
    std::size_t got = 0;
    // pread may return fewer bytes than asked for, so reading goes on from where it stopped; an
    // interrupted call is repeated.
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(first + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Drops the unfilled tail, so that a file that has become shorter since it was measured does
    // not end in zero bytes.
    bytes.resize(got);
    return TSRFileContents { std::move(bytes), getMimeTypeFromPath(lookup.path.string()) };
}

// Reports through the callback, once on each path and before returning. An unreadable asset is
// answered with a message, a missing one with a numeric code.
void TSRAssetLibraryFilesystem::getFileMetadataForURL(const TSRFilesystemURL& url, const TSRFileSystemResultCallback& callback)
{
    const auto lookup = m_library.lookUp(assetLibraryURLForLocalURL(url));
    if (lookup.status == PhotoLibrary::Status::NotFound) {
        callback(ioError(NOT_FOUND_ERR));
        return;
    }
    struct stat info {};
    if (lookup.status == PhotoLibrary::Status::Unreadable || ::stat(lookup.path.c_str(), &info) != 0) {
        const std::string error = lookup.error.empty() ? lookup.path.string() + ": cannot be read" : lookup.error;
        callback(TSRPluginResult::resultWithStatus(TSRCommandStatus_IO_EXCEPTION, error));
        return;
    }
    // The name and type come from the file on disk, fullPath from the URL: an id of
    // "Holidays/beach.jpg" gives the name "beach.jpg", though the URL path ends in "asset.JPG".
    const std::string fileName = lookup.path.filename().string();
    Value metadata = Value::object();
    metadata["size"] = static_cast<std::uint64_t>(info.st_size);
    metadata["fullPath"] = url.fullPath().value_or(std::string());
    metadata["name"] = fileName;
    // An unknown type is passed on as null, so the key is present either way.
    if (auto type = getMimeTypeFromPath(fileName))
        metadata["type"] = *type;
    else
        metadata["type"] = nullptr;
    // Milliseconds with a fraction: 1 s and 500000000 ns give 1000 + 500 = 1500.
    metadata["lastModifiedDate"]
        = static_cast<double>(info.st_mtim.tv_sec) * 1000.0 + static_cast<double>(info.st_mtim.tv_nsec) / 1.0e6;
    callback(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(metadata)));
}

} // namespace tsr
