#pragma once

#include "plugins/file/PhotoLibrary.h"
#include "plugins/file/TSRFileSystem.h"

namespace tsr {

// The read-only file system "assets-library": the photo library seen through asset URLs.
// It describes, reads and reports metadata of assets and serves as the source of copies
// into local file systems; everything that would change or list the library is refused.
class TSRAssetLibraryFilesystem final : public TSRFileSystem {
public:
    TSRAssetLibraryFilesystem(std::string name, PhotoLibrary library);

    const PhotoLibrary& library() const { return m_library; }

    TSRPluginResult entryForLocalURI(const TSRFilesystemURL& url) override;
    TSRPluginResult getFileForURL(const TSRFilesystemURL& baseURL, const std::optional<std::string>& requestedPath,
        const Value& options) override;
    TSRPluginResult getParentForURL(const TSRFilesystemURL& url) override;
    TSRPluginResult setMetadataForURL(const TSRFilesystemURL& url, const Value& metadata) override;
    TSRPluginResult removeFileAtURL(const TSRFilesystemURL& url) override;
    TSRPluginResult recursiveRemoveFileAtURL(const TSRFilesystemURL& url) override;
    TSRPluginResult readEntriesAtURL(const TSRFilesystemURL& url) override;
    TSRPluginResult truncateFileAtURL(const TSRFilesystemURL& url, std::uint64_t position) override;
    TSRPluginResult writeToFileAtURL(const TSRFilesystemURL& url, const std::uint8_t* data, std::size_t size,
        bool append) override;
    TSRPluginResult writeAtPosition(const TSRFilesystemURL& url, const std::uint8_t* data, std::size_t size,
        std::uint64_t position) override;
    void copyFileToURL(const TSRFilesystemURL& destinationURL, const std::string& newName, TSRFileSystem& sourceFileSystem,
        const TSRFilesystemURL& sourceURL, bool copy, const TSRFileSystemResultCallback& callback) override;
    Result<TSRFileContents> readFileAtURL(const TSRFilesystemURL& url, std::int64_t start, std::int64_t end) override;
    void getFileMetadataForURL(const TSRFilesystemURL& url, const TSRFileSystemResultCallback& callback) override;
    std::optional<Value> makeEntryForLocalURL(const TSRFilesystemURL& url) override;
    Value makeEntryForPath(const std::string& fullPath, bool isDirectory) override;
    std::optional<std::string> filesystemPathForURL(const TSRFilesystemURL& url) override;

    // The assets-library URL of a file-system URL of this file system.
    static Url assetLibraryURLForLocalURL(const TSRFilesystemURL& url);
    // The same MIME rule as the local file systems' reads.
    static std::optional<std::string> getMimeTypeFromPath(const std::optional<std::string>& path);

private:
    PhotoLibrary m_library;
};

} // namespace tsr
