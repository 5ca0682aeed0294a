#pragma once

#include "base/RootedDirectory.h"
#include "plugins/file/TSRFileSystem.h"

#include <optional>
#include <string>

namespace tsr {

// A named file system rooted at a native directory. No full path may reach above the root,
// except in the file system of the whole disk (root "/"), where there is nothing above: not
// by "..", and not through a symbolic link. Every item is found beneath the root one
// component at a time (RootedDirectory) and acted on through its directory, so a link
// placed inside the root by another program leads only to where it stays inside; one that
// leads out names nothing this file system reaches, and actions through it answer code 5
// (ENCODING_ERR), as paths that climb above the root do. A link itself (not what it leads
// to) is removed, moved and copied like any item.
class TSRLocalFilesystem final : public TSRFileSystem {
public:
    TSRLocalFilesystem(std::string name, std::string root);

    const std::string& fsRoot() const { return m_fsRoot; }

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
    std::optional<TSRFilesystemURL> URLforFilesystemPath(const std::string& path) override;
    bool confinesPaths() const override { return m_fsRoot != "/"; }

    // Full path to native path: the root followed by the query-less full path. Nothing when
    // the full path would climb above a confining root.
    std::optional<std::string> filesystemPathForFullPath(const std::string& fullPath) const;
    // Native path to full path: the part after the root, or nothing outside the root.
    std::optional<std::string> fullPathForFileSystemPath(const std::string& path) const;
    // The "tsrfile" URL of a full path, percent-escaped.
    std::optional<TSRFilesystemURL> URLforFullPath(const std::optional<std::string>& fullPath) const;
    // Resolves ".." components of a full path; nothing when a confining root would be left.
    std::optional<std::string> normalizePath(const std::string& fullPath) const;
    // The native path where a full path leads beneath the root: links that stay inside are
    // replaced by where they lead, and directories missing on the way are kept as named (a
    // download creates them). For other plugins that write or read native paths the page
    // gave (the HTTP plugin's downloads and uploads). An errno when the path cannot be
    // reached: EXDEV when it leads out of the root.
    Result<std::string> nativePathBeneathRoot(const std::string& fullPath) const;

    // Truncates or zero-extends the file; the new length, or 0 when it cannot be opened.
    static std::uint64_t truncateFile(const RootedItem& item, std::uint64_t position);
    // Whether a directory may be copied or moved to the destination (not into itself).
    static bool canCopyMoveSrc(const std::string& source, const std::string& destination);
    // MIME type for metadata: nothing when the path does not exist, else the extension's
    // type or "application/octet-stream".
    static std::optional<std::string> mimeTypeForFileAtPath(const std::string& path);
    // MIME type for reads: the extension's type, a few fallbacks, or nothing.
    static std::optional<std::string> getMimeTypeFromPath(const std::optional<std::string>& path);

private:
    // Finds the item of a full path beneath the root: 0, or the errno (EXDEV for a path
    // that leaves the root).
    int locate(const std::string& fullPath, RootedDirectory::LastLink last, RootedItem& item) const;
    TSRPluginResult doRemove(const RootedItem& item);

    std::string m_fsRoot;
    RootedDirectory m_directory;
};

// The file error code for a failed copy or move, from its errno.
int fileErrorForCopyFailure(int error);

} // namespace tsr
