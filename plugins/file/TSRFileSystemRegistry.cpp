#include "plugins/file/TSRFileSystemRegistry.h"

#include "plugins/file/FilePath.h"
#include "plugins/file/TSRLocalFilesystem.h"

#include <filesystem>
#include <mutex>

namespace tsr {

void TSRFileSystemRegistry::registerFilesystem(std::shared_ptr<TSRFileSystem> fileSystem)
{
    std::unique_lock lock(m_mutex);
    m_fileSystems.push_back(std::move(fileSystem));
}

std::vector<std::shared_ptr<TSRFileSystem>> TSRFileSystemRegistry::fileSystems() const
{
    // The list is copied under the lock, so callers can walk it freely while another thread
    // registers; the shared pointers keep each file system alive for as long as the copy exists.
    std::shared_lock lock(m_mutex);
    return m_fileSystems;
}

std::size_t TSRFileSystemRegistry::count() const
{
    std::shared_lock lock(m_mutex);
    return m_fileSystems.size();
}

std::shared_ptr<TSRFileSystem> TSRFileSystemRegistry::at(std::size_t index) const
{
    std::shared_lock lock(m_mutex);
    // An index past the end, such as a type number the page made up, gives a null pointer.
    return index < m_fileSystems.size() ? m_fileSystems[index] : nullptr;
}

std::shared_ptr<TSRFileSystem> TSRFileSystemRegistry::fileSystemByName(const std::string& name) const
{
    std::shared_lock lock(m_mutex);
    for (const auto& fileSystem : m_fileSystems) {
        if (fileSystem->name() == name)
            return fileSystem;
    }
    return nullptr;
}

std::shared_ptr<TSRFileSystem> TSRFileSystemRegistry::filesystemForURL(const TSRFilesystemURL& url) const
{
    if (!url.fileSystemName())
        return nullptr;
    return fileSystemByName(*url.fileSystemName());
}

TSRFilesystemURL TSRFileSystemRegistry::fileSystemURLforArg(const std::string& argument) const
{
    if (argument.starts_with("file://")) {
        auto url = Url::parse(argument);
        if (!url || url->path().empty())
            return {};
        // The error code overload keeps a failed resolution from throwing; the caller gets an
        // empty URL, which names no file system.
        std::error_code ec;
        // Links are resolved where the path exists; ".." is resolved as text, so it cannot
        // make a path look as if it were inside a root it is not in.
        const auto resolved = std::filesystem::weakly_canonical(url->path(), ec);
        if (ec)
            return {};
        return fileSystemURLforLocalPath(resolved.string()).value_or(TSRFilesystemURL());
    }
    return TSRFilesystemURL::fileSystemURLWithString(argument);
}

std::optional<TSRFilesystemURL> TSRFileSystemRegistry::fileSystemURLforLocalPath(const std::string& path) const
{
    std::optional<TSRFilesystemURL> best;
    for (const auto& fileSystem : fileSystems()) {
        auto url = fileSystem->URLforFilesystemPath(path);
        if (!url || !url->fullPath())
            continue;
        // With roots /data and /data/files, the path /data/files/a gives "/files/a" and "/a"; the
        // shorter one belongs to the deeper root and wins. The strict comparison keeps the earlier
        // file system on a tie.
        if (!best || url->fullPath()->size() < best->fullPath()->size())
            best = std::move(url);
    }
    return best;
}

std::optional<std::string> TSRFileSystemRegistry::filesystemPathForURL(const TSRFilesystemURL& url) const
{
    if (auto fileSystem = filesystemForURL(url))
        return fileSystem->filesystemPathForURL(url);
    return std::nullopt;
}

std::optional<Value> TSRFileSystemRegistry::makeEntryForPath(const std::string& fullPath, const std::string& fileSystemName,
    bool isDirectory) const
{
    if (auto fileSystem = fileSystemByName(fileSystemName))
        return fileSystem->makeEntryForPath(fullPath, isDirectory);
    return std::nullopt;
}

std::optional<Value> TSRFileSystemRegistry::makeEntryForLocalURL(const TSRFilesystemURL& url) const
{
    if (auto fileSystem = filesystemForURL(url))
        return fileSystem->makeEntryForLocalURL(url);
    return std::nullopt;
}

std::optional<Value> TSRFileSystemRegistry::makeEntryForURL(const Url& url) const
{
    return makeEntryForLocalURL(fileSystemURLforArg(url.absoluteString()));
}

std::optional<Value> TSRFileSystemRegistry::getDirectoryEntry(const std::string& path, bool isDirectory) const
{
    auto url = fileSystemURLforLocalPath(path);
    if (!url || !url->fileSystemName() || !url->fullPath())
        return std::nullopt;
    return makeEntryForPath(*url->fullPath(), *url->fileSystemName(), isDirectory);
}

Result<std::string> TSRFileSystemRegistry::nativePathBeneathRoot(const std::string& path) const
{
    const auto normalized = filepath::normalize(path, true);
    // A relative path can lie beneath no root, so it goes back unchanged, in the caller's own
    // spelling.
    if (!normalized || normalized->empty() || normalized->front() != '/')
        return path;
    std::shared_ptr<TSRLocalFilesystem> holder;
    std::string fullPath;
    for (const auto& fileSystem : fileSystems()) {
        auto local = std::dynamic_pointer_cast<TSRLocalFilesystem>(fileSystem);
        // A file system over the whole disk would hold every absolute path and has no root to keep
        // it beneath, so it is passed over.
        if (!local || !local->confinesPaths())
            continue;
        auto inside = local->fullPathForFileSystemPath(*normalized);
        // The shortest remainder marks the deepest root, as in fileSystemURLforLocalPath.
        if (inside && (!holder || inside->size() < fullPath.size())) {
            holder = std::move(local);
            fullPath = std::move(*inside);
        }
    }
    if (!holder)
        return path;
    return holder->nativePathBeneathRoot(fullPath);
}

} // namespace tsr
