#pragma once

#include "core/TSRNativePathHook.h"
#include "core/TSRPlugin.h"
#include "core/TSRPluginFactory.h"
#include "plugins/file/FileURLSchemeInstaller.h"
#include "plugins/file/TSRFileSystemRegistry.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tsr {

class TSRPluginResult;

// Where the file systems of one application live on this desktop (XDG directories keyed
// by the bundle identifier, and the user's pictures directory as the photo library).
struct TSRFileDirectories {
    std::filesystem::path library;
    std::filesystem::path documents;
    std::filesystem::path caches;
    std::filesystem::path temporary;
    std::filesystem::path bundle;
    std::filesystem::path pictures;

    static TSRFileDirectories forHost(const TSRHost* host);
};

// The file plugin (service "File"): the page's named file systems, reached through
// "tsrfile" URLs. Reads, writes, copies and moves run on the background queue; every other
// action answers on the main thread.
class TSRFile final : public TSRPlugin, public TSRFileEntryHook, public TSRNativePathHook {
public:
    // Asks the platform for the installer of the "tsrfile" scheme (FileURLSchemeInstaller).
    explicit TSRFile(const TSRPluginCreation& creation);

    std::string className() const override { return "TSRFile"; }
    const ActionTable& actions() const override;
    void pluginInitialize() override;

    // The file plugin that started last, for the "tsrfile" URL loading and for other
    // plugins that describe files; nothing before any has started.
    static std::shared_ptr<TSRFile> filePlugin();

    TSRFileSystemRegistry& registry() { return m_registry; }
    const TSRFileSystemRegistry& registry() const { return m_registry; }
    // Registers a file system; its native URLs go through the command delegate's URL
    // transformer whenever one is set.
    void registerFilesystem(std::shared_ptr<TSRFileSystem> fileSystem);
    std::shared_ptr<TSRFileSystem> fileSystemByName(const std::string& name) const { return m_registry.fileSystemByName(name); }
    std::shared_ptr<TSRFileSystem> filesystemForURL(const TSRFilesystemURL& url) const { return m_registry.filesystemForURL(url); }
    TSRFilesystemURL fileSystemURLforArg(const std::string& argument) const { return m_registry.fileSystemURLforArg(argument); }
    std::optional<TSRFilesystemURL> fileSystemURLforLocalPath(const std::string& path) const
    {
        return m_registry.fileSystemURLforLocalPath(path);
    }
    std::optional<std::string> filesystemPathForURL(const TSRFilesystemURL& url) const { return m_registry.filesystemPathForURL(url); }
    std::optional<Value> getDirectoryEntry(const std::string& path, bool isDirectory) const override
    {
        return m_registry.getDirectoryEntry(path, isDirectory);
    }
    Result<std::string> nativePathBeneathRoot(const std::string& path) const override
    {
        return m_registry.nativePathBeneathRoot(path);
    }
    static std::optional<std::string> getMimeTypeFromPath(const std::optional<std::string>& path);

    // Start-up steps.
    std::vector<std::string> getExtraFileSystemsPreference() const;
    std::map<std::string, std::string> getAvailableFileSystems() const;
    void registerExtraFileSystems(const std::vector<std::string>& names, const std::map<std::string, std::string>& roots);
    static void makeNonSyncable(const std::string& path);

    const std::string& appLibraryPath() const { return m_appLibraryPath; }
    const std::string& appTempPath() const { return m_appTempPath; }
    const std::string& rootDocsPath() const { return m_rootDocsPath; }
    const TSRFileDirectories& directories() const { return m_directories; }

    // Page actions.
    void requestFileSystem(const TSRInvokedUrlCommand& command);
    void requestAllFileSystems(const TSRInvokedUrlCommand& command);
    void requestAllPaths(const TSRInvokedUrlCommand& command);
    void resolveLocalFileSystemURI(const TSRInvokedUrlCommand& command);
    void getFile(const TSRInvokedUrlCommand& command);
    void getDirectory(const TSRInvokedUrlCommand& command);
    void getParent(const TSRInvokedUrlCommand& command);
    void setMetadata(const TSRInvokedUrlCommand& command);
    void remove(const TSRInvokedUrlCommand& command);
    void removeRecursively(const TSRInvokedUrlCommand& command);
    void copyTo(const TSRInvokedUrlCommand& command);
    void moveTo(const TSRInvokedUrlCommand& command);
    void getFileMetadata(const TSRInvokedUrlCommand& command);
    void readEntries(const TSRInvokedUrlCommand& command);
    void readAsText(const TSRInvokedUrlCommand& command);
    void readAsDataURL(const TSRInvokedUrlCommand& command);
    void readAsArrayBuffer(const TSRInvokedUrlCommand& command);
    void readAsBinaryString(const TSRInvokedUrlCommand& command);
    void truncate(const TSRInvokedUrlCommand& command);
    void write(const TSRInvokedUrlCommand& command);
    void testFileExists(const TSRInvokedUrlCommand& command);
    void testDirectoryExists(const TSRInvokedUrlCommand& command);
    void getFreeDiskSpace(const TSRInvokedUrlCommand& command);
    void getLocalFilesystemPath(const TSRInvokedUrlCommand& command);

private:
    struct Resolved {
        TSRFilesystemURL url;
        std::shared_ptr<TSRFileSystem> fileSystem;
    };
    enum class ReadKind { Text, DataURL, ArrayBuffer, BinaryString };

    // Resolves the URL argument at the index to its file system. On failure the answer is
    // sent here and nothing is returned: a missing first argument is ERROR 5, a file
    // system that is not registered IO error 1, a path that climbs above its root IO error 5.
    std::optional<Resolved> resolveArgument(const TSRInvokedUrlCommand& command, std::size_t index);
    std::optional<Resolved> resolveURL(const std::string& argument, const TSRInvokedUrlCommand& command);
    void copyOrMove(const TSRInvokedUrlCommand& command, bool copy);
    void removeItem(const TSRInvokedUrlCommand& command, bool recursive);
    void readFile(const TSRInvokedUrlCommand& command, ReadKind kind);
    // Runs the work on the background queue; its result goes to the command's callbacks
    // if the plugin still exists then.
    void runInBackground(const TSRInvokedUrlCommand& command, std::function<TSRPluginResult()> work);
    void runInBackgroundWithCallback(const TSRInvokedUrlCommand& command,
        std::function<void(std::function<void(TSRPluginResult)>)> work);
    void sendResult(const TSRPluginResult& result, const std::optional<std::string>& callbackId) const;
    // Free bytes of the file system holding the documents directory.
    std::optional<std::uint64_t> freeDiskSpace() const;

    TSRFileSystemRegistry m_registry;
    TSRFileDirectories m_directories;
    std::shared_ptr<FileURLSchemeInstaller> m_urlScheme;
    std::string m_appLibraryPath;
    std::string m_appTempPath;
    std::string m_rootDocsPath;
};

} // namespace tsr
