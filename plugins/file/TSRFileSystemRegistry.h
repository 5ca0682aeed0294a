#pragma once

#include "base/Result.h"
#include "plugins/file/TSRFileSystem.h"

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace tsr {

// The ordered list of named file systems and the conversions between native paths,
// argument strings and file-system URLs. A file system's position is its "type" number for
// the page. Filled at plugin start and read from every thread afterwards.
class TSRFileSystemRegistry {
public:
    void registerFilesystem(std::shared_ptr<TSRFileSystem> fileSystem);
    std::vector<std::shared_ptr<TSRFileSystem>> fileSystems() const;
    std::size_t count() const;
    std::shared_ptr<TSRFileSystem> at(std::size_t index) const;

    // The first file system of that name, or nothing.
    std::shared_ptr<TSRFileSystem> fileSystemByName(const std::string& name) const;
    // The file system the URL names, or nothing.
    std::shared_ptr<TSRFileSystem> filesystemForURL(const TSRFilesystemURL& url) const;
    // A "file://" URL goes through its native path (links resolved); anything else is
    // parsed as a file-system URL.
    TSRFilesystemURL fileSystemURLforArg(const std::string& argument) const;
    // The file-system URL with the shortest full path among those whose root holds the path
    // (the earliest registered on a tie), or nothing.
    std::optional<TSRFilesystemURL> fileSystemURLforLocalPath(const std::string& path) const;
    // The native path of the URL's item, or nothing.
    std::optional<std::string> filesystemPathForURL(const TSRFilesystemURL& url) const;

    std::optional<Value> makeEntryForPath(const std::string& fullPath, const std::string& fileSystemName, bool isDirectory) const;
    std::optional<Value> makeEntryForLocalURL(const TSRFilesystemURL& url) const;
    std::optional<Value> makeEntryForURL(const Url& url) const;
    // The entry of a native path, named through the best file system for it.
    std::optional<Value> getDirectoryEntry(const std::string& path, bool isDirectory) const;
    // Where a native path leads when a file system that keeps paths beneath its root holds
    // it (the one with the deepest root): TSRLocalFilesystem::nativePathBeneathRoot. A path
    // that no such file system holds is answered as it is.
    Result<std::string> nativePathBeneathRoot(const std::string& path) const;

private:
    mutable std::shared_mutex m_mutex;
    std::vector<std::shared_ptr<TSRFileSystem>> m_fileSystems;
};

} // namespace tsr
