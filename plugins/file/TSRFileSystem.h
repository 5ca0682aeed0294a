#pragma once

#include "base/Url.h"
#include "base/Value.h"
#include "core/TSRPluginResult.h"
#include "plugins/file/TSRFilesystemURL.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tsr {

// File error codes, the integer messages of the plugin's error results (numbered as the
// W3C FileError interface numbers them).
enum TSRFileError : int {
    NOT_FOUND_ERR = 1,
    SECURITY_ERR = 2,
    ABORT_ERR = 3,
    NOT_READABLE_ERR = 4,
    ENCODING_ERR = 5,
    NO_MODIFICATION_ALLOWED_ERR = 6,
    INVALID_STATE_ERR = 7,
    SYNTAX_ERR = 8,
    INVALID_MODIFICATION_ERR = 9,
    QUOTA_EXCEEDED_ERR = 10,
    TYPE_MISMATCH_ERR = 11,
    PATH_EXISTS_ERR = 12,
};

// What a read gives: the bytes and their MIME type, when known. A failed read's error
// carries the file error code.
struct TSRFileContents {
    Bytes data;
    std::optional<std::string> mimeType;
};
using TSRFileSystemResultCallback = std::function<void(TSRPluginResult result)>;
using TSRFileSystemURLTransformer = std::function<Url(const Url&)>;

// A status with an integer file error code as its message.
inline TSRPluginResult fileErrorResult(TSRCommandStatus status, int code)
{
    return TSRPluginResult::resultWithStatusAsInt(status, code);
}

// A named file system the page reaches through "tsrfile" URLs. Operations are called from
// the main thread, from background threads and from the URL loading path at the same time;
// implementations keep no mutable state after registration.
class TSRFileSystem {
public:
    virtual ~TSRFileSystem() = default;

    virtual TSRPluginResult entryForLocalURI(const TSRFilesystemURL& url) = 0;
    virtual TSRPluginResult getFileForURL(const TSRFilesystemURL& baseURL, const std::optional<std::string>& requestedPath,
        const Value& options) = 0;
    virtual TSRPluginResult getParentForURL(const TSRFilesystemURL& url) = 0;
    virtual TSRPluginResult setMetadataForURL(const TSRFilesystemURL& url, const Value& metadata) = 0;
    virtual TSRPluginResult removeFileAtURL(const TSRFilesystemURL& url) = 0;
    virtual TSRPluginResult recursiveRemoveFileAtURL(const TSRFilesystemURL& url) = 0;
    virtual TSRPluginResult readEntriesAtURL(const TSRFilesystemURL& url) = 0;
    virtual TSRPluginResult truncateFileAtURL(const TSRFilesystemURL& url, std::uint64_t position) = 0;
    virtual TSRPluginResult writeToFileAtURL(const TSRFilesystemURL& url, const std::uint8_t* data, std::size_t size,
        bool append) = 0;
    // Leaves the file holding its first `position` bytes (extended with zero bytes when it
    // is shorter) followed by the data. This is a truncation followed by an appending write;
    // file systems that can do it without ever exposing a half-written file override it.
    virtual TSRPluginResult writeAtPosition(const TSRFilesystemURL& url, const std::uint8_t* data, std::size_t size,
        std::uint64_t position);
    // Copies or moves (copy false) the item at `sourceURL` of `sourceFileSystem` into the
    // directory `destinationURL` of this file system under `newName`.
    virtual void copyFileToURL(const TSRFilesystemURL& destinationURL, const std::string& newName,
        TSRFileSystem& sourceFileSystem, const TSRFilesystemURL& sourceURL, bool copy,
        const TSRFileSystemResultCallback& callback) = 0;
    // Reads [start, end) of the file; a negative end reads to the end of the file.
    virtual Result<TSRFileContents> readFileAtURL(const TSRFilesystemURL& url, std::int64_t start, std::int64_t end) = 0;
    virtual void getFileMetadataForURL(const TSRFilesystemURL& url, const TSRFileSystemResultCallback& callback) = 0;
    // Nothing when the item does not exist.
    virtual std::optional<Value> makeEntryForLocalURL(const TSRFilesystemURL& url) = 0;
    virtual Value makeEntryForPath(const std::string& fullPath, bool isDirectory) = 0;

    // The native path of the URL's item, or nothing (also when the URL would leave the root).
    virtual std::optional<std::string> filesystemPathForURL(const TSRFilesystemURL& url) = 0;
    // The URL of a native path inside this file system, or nothing. File systems that hold
    // no native paths answer nothing for every path.
    virtual std::optional<TSRFilesystemURL> URLforFilesystemPath(const std::string& path)
    {
        (void)path;
        return std::nullopt;
    }
    // Whether a full path may not leave this file system's root; only the whole disk ("/")
    // has nothing above it to protect.
    virtual bool confinesPaths() const { return true; }

    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    const TSRFileSystemURLTransformer& urlTransformer() const { return m_urlTransformer; }
    void setUrlTransformer(TSRFileSystemURLTransformer transformer) { m_urlTransformer = std::move(transformer); }

protected:
    explicit TSRFileSystem(std::string name) : m_name(std::move(name)) { }
    // The transformer applied to a native URL, or the URL itself.
    Url transformedURL(const Url& url) const { return m_urlTransformer ? m_urlTransformer(url) : url; }

private:
    std::string m_name;
    TSRFileSystemURLTransformer m_urlTransformer;
};

} // namespace tsr
