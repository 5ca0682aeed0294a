/*
 * Answers the page's file requests, mostly by turning a URL argument into a file system from
 * m_registry plus a URL inside it and handing the operation to that file system. Control usually
 * goes from the action table to an action method, through resolveArgument or resolveURL, into the
 * file system and back out through sendResult. pluginInitialize has to run first: it fills
 * m_directories and the path strings and registers the file systems that the actions look up.
 * Reads, writes, copies and moves put what they need into a closure for the background queue, and
 * their answer is dropped if the plugin is gone by then. A few actions take native paths or ask
 * about disk space and bypass the file system lookup.
 */
#include "plugins/file/TSRFile.h"

#include "base/Base64.h"
#include "base/Bundle.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRHost.h"
#include "core/TSRPluginResult.h"
#include "plugins/file/FilePath.h"
#include "plugins/file/PhotoLibrary.h"
#include "plugins/file/TSRAssetLibraryFilesystem.h"
#include "plugins/file/TSRFilesystemURLProtocol.h"
#include "plugins/file/TSRLocalFilesystem.h"
#include "base/Text.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>

namespace tsr {

namespace fs = std::filesystem;

namespace {

// Settings are looked up under this all-lower-case key, while the error text below quotes the
// mixed-case spelling used in config.xml.
constexpr const char* kPersistentLocationKey = "iospersistentfilelocation";
constexpr const char* kExtraFileSystemsKey = "iosextrafilesystems";
// Each name here has to match a key of getAvailableFileSystems; one that does not is only logged
// by registerExtraFileSystems and gets no file system.
constexpr const char* kDefaultExtraFileSystems = "library,library-nosync,documents,documents-nosync,cache,bundle,root";
constexpr const char* kConfigurationError
    = "File plugin configuration error: Please set iosPersistentFileLocation in config.xml to one of \"library\" (for new "
      "applications) or \"compatibility\" (for compatibility with previous versions)";

std::mutex g_filePluginMutex;
// Guarded by g_filePluginMutex. Being weak, it does not keep the plugin alive, so filePlugin()
// returns null once the last owner lets go.
std::weak_ptr<TSRFile> g_filePlugin;

// The two helpers carry the same kind of error code under different command statuses. The page can
// tell them apart, so swapping one for the other changes what callers see even when the code stays
// the same.
TSRPluginResult ioError(int code) { return fileErrorResult(TSRCommandStatus_IO_EXCEPTION, code); }
TSRPluginResult plainError(int code) { return fileErrorResult(TSRCommandStatus_ERROR, code); }

// Numbers from the page as 64-bit integers: fractions dropped, missing or null as 0.
std::int64_t integerArgument(const TSRInvokedUrlCommand& command, std::size_t index)
{
    const double value = command.numberArgument(index, 0);
    if (std::isnan(value))
        return 0;
    // Converting a double outside the 64-bit range is undefined behaviour, so values near the
    // limits are clamped first. 9.2e18 lies just under 2^63 (about 9.223e18): 1e19 becomes the
    // largest integer, while 3.9 passes through to the cast and becomes 3, and -3.9 becomes -3.
    if (value >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Gives nothing for an argument that is missing or is not a string, so a number such as 5 is not
// turned into "5". Callers choose the error to send.
std::optional<std::string> stringArgumentIfPresent(const TSRInvokedUrlCommand& command, std::size_t index)
{
    const Value value = command.argumentAtIndex(index, Value(), ValueClass::String);
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

// Guards removal, so doubt counts as root: a path that cannot be normalized gives true and
// removeItem refuses it. Only an absent path gives false. The query is cut off first, so "/?x=1"
// is judged as "/".
bool isRootPath(const std::optional<std::string>& fullPath)
{
    if (!fullPath)
        return false;
    const auto normalized = filepath::normalize(filepath::stripQuery(*fullPath), true);
    if (!normalized)
        return true;
    // "." components name the same directory: "/./" is the root too.
    const std::string resolved = fs::path(*normalized).lexically_normal().string();
    return resolved.empty() || resolved == "/" || resolved == ".";
}

// Adds the trailing slash only when the directory exists at the time of the call, so callers that
// want it must create the directory first. An existing "/data/app" gives a URL ending in "app/", a
// missing one a URL ending in "app".
std::string directoryURL(const fs::path& path)
{
    std::error_code ec;
    std::string text = path.lexically_normal().string();
    if (fs::is_directory(path, ec) && (text.empty() || text.back() != '/'))
        text.push_back('/');
    return Url::fileUrl(text).absoluteString();
}

// Gives a root in the form used to register file systems: links resolved in the part of the path
// that exists, and no trailing slash. "/data/app/" becomes "/data/app", while "/" stays as it is
// because the loop stops at one character.
std::string lexicalRoot(const fs::path& path)
{
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    // When links cannot be resolved, for example because a parent may not be read, the path is
    // only tidied as text, so a root is still produced.
    if (ec)
        resolved = path.lexically_normal();
    std::string text = resolved.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

// A null host is allowed: the identifier and the bundle path then both come from the main bundle.
// The pictures directory does not depend on the host at all.
TSRFileDirectories TSRFileDirectories::forHost(const TSRHost* host)
{
    const std::string identifier = host ? host->bundle().identifier() : Bundle::main().identifier();
    const AppPaths paths = AppPaths::forIdentifier(identifier);
    TSRFileDirectories directories;
    directories.library = paths.library;
    directories.documents = paths.documents;
    directories.caches = paths.caches;
    directories.temporary = paths.temporary;
    directories.bundle = host ? host->bundle().bundlePath() : Bundle::main().bundlePath();
    directories.pictures = PhotoLibrary::userPicturesDirectory();
    return directories;
}

TSRFile::TSRFile(const TSRPluginCreation& creation)
    : TSRPlugin(creation.engine)
    , m_urlScheme(creation.presenters.make<FileURLSchemeInstaller>(creation.presenterContext()))
{
}

const TSRPlugin::ActionTable& TSRFile::actions() const
{
    // Built on the first call and shared by all instances. The keys are the names the page calls,
    // so renaming a method here is harmless but changing a key breaks pages. The last key starts
    // with an underscore that its method name lacks.
    static const ActionTable table = {
        { "requestFileSystem", action(&TSRFile::requestFileSystem) },
        { "requestAllFileSystems", action(&TSRFile::requestAllFileSystems) },
        { "requestAllPaths", action(&TSRFile::requestAllPaths) },
        { "resolveLocalFileSystemURI", action(&TSRFile::resolveLocalFileSystemURI) },
        { "getFile", action(&TSRFile::getFile) },
        { "getDirectory", action(&TSRFile::getDirectory) },
        { "getParent", action(&TSRFile::getParent) },
        { "setMetadata", action(&TSRFile::setMetadata) },
        { "remove", action(&TSRFile::remove) },
        { "removeRecursively", action(&TSRFile::removeRecursively) },
        { "copyTo", action(&TSRFile::copyTo) },
        { "moveTo", action(&TSRFile::moveTo) },
        { "getFileMetadata", action(&TSRFile::getFileMetadata) },
        { "readEntries", action(&TSRFile::readEntries) },
        { "readAsText", action(&TSRFile::readAsText) },
        { "readAsDataURL", action(&TSRFile::readAsDataURL) },
        { "readAsArrayBuffer", action(&TSRFile::readAsArrayBuffer) },
        { "readAsBinaryString", action(&TSRFile::readAsBinaryString) },
        { "truncate", action(&TSRFile::truncate) },
        { "write", action(&TSRFile::write) },
        { "testFileExists", action(&TSRFile::testFileExists) },
        { "testDirectoryExists", action(&TSRFile::testDirectoryExists) },
        { "getFreeDiskSpace", action(&TSRFile::getFreeDiskSpace) },
        { "_getLocalFilesystemPath", action(&TSRFile::getLocalFilesystemPath) },
    };
    return table;
}

std::shared_ptr<TSRFile> TSRFile::filePlugin()
{
    std::lock_guard lock(g_filePluginMutex);
    return g_filePlugin.lock();
}

// ---- start-up ----

void TSRFile::pluginInitialize()
{
    {
        // This cannot move to the constructor, because shared_from_this works only once a
        // shared_ptr owns the object. A later plugin overwrites the entry, so the last one started
        // wins.
        std::lock_guard lock(g_filePluginMutex);
        g_filePlugin = std::static_pointer_cast<TSRFile>(shared_from_this());
    }
    if (m_urlScheme)
        m_urlScheme->install();
    auto host = viewController();
    // Everything below derives its paths from m_directories, including getAvailableFileSystems at
    // the end, so this assignment has to stay ahead of them.
    m_directories = TSRFileDirectories::forHost(host.get());
    m_appLibraryPath = (m_directories.library / "files").string();
    m_appTempPath = m_directories.temporary.lexically_normal().string();
    // Normalizing keeps a trailing slash, so "/tmp/app/" is shortened to "/tmp/app" here. The
    // length test keeps "/" from becoming empty.
    while (m_appTempPath.size() > 1 && m_appTempPath.back() == '/')
        m_appTempPath.pop_back();
    m_rootDocsPath = m_directories.documents.string();

    // Used when there is no host or the setting is absent. A value that is set is lower-cased, so
    // "Library" and "library" choose the same branch.
    std::string location = "compatibility";
    if (host) {
        if (auto value = host->settings().stringForKey(kPersistentLocationKey))
            location = toLower(*value);
    }

    std::error_code ec;
    // The directory is made before lexicalRoot sees it, since links can be resolved only in parts
    // of a path that exist. On failure start-up goes on without a "temporary" file system and the
    // reason is logged.
    fs::create_directories(m_appTempPath, ec);
    if (!ec && fs::is_directory(m_appTempPath))
        registerFilesystem(std::make_shared<TSRLocalFilesystem>("temporary", lexicalRoot(m_appTempPath)));
    else
        logf("Unable to create temporary directory: {}", ec ? ec.message() : "not a directory");

    if (location == "library") {
        fs::create_directories(m_appLibraryPath, ec);
        if (!ec && fs::is_directory(m_appLibraryPath))
            registerFilesystem(std::make_shared<TSRLocalFilesystem>("persistent", lexicalRoot(m_appLibraryPath)));
        else
            logf("Unable to create library directory: {}", ec ? ec.message() : "not a directory");
    } else if (location == "compatibility") {
        // Here the persistent file system is the documents directory itself, not a subdirectory as
        // in the "library" case. Switching the setting therefore points the same URLs at different
        // files.
        registerFilesystem(std::make_shared<TSRLocalFilesystem>("persistent", lexicalRoot(m_rootDocsPath)));
    } else {
        // Any other value stops start-up at this point, after the temporary file system but before
        // the photo library and the extra file systems are registered.
        throw TSRInternalInconsistency(kConfigurationError);
    }

    registerFilesystem(std::make_shared<TSRAssetLibraryFilesystem>("assets-library", PhotoLibrary(m_directories.pictures)));
    registerExtraFileSystems(getExtraFileSystemsPreference(), getAvailableFileSystems());
}

// Splits the setting at commas without trimming, so "library, cache" gives "library" and " cache",
// and the second is later logged as unrecognized. "a,,b" gives three names with an empty one in
// the middle. Lower-casing lets the names match the keys of getAvailableFileSystems.
std::vector<std::string> TSRFile::getExtraFileSystemsPreference() const
{
    std::string text = kDefaultExtraFileSystems;
    if (auto host = viewController()) {
        if (auto value = host->settings().stringForKey(kExtraFileSystemsKey))
            text = *value;
    }
    text = toLower(text);
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        names.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return names;
}

// Maps the names allowed in the setting to native directories. It only builds paths: the two
// "nosync" directories are created by makeNonSyncable when they are asked for.
std::map<std::string, std::string> TSRFile::getAvailableFileSystems() const
{
    return {
        { "library", m_directories.library.string() },
        { "library-nosync", (m_directories.library / "NoCloud").string() },
        { "documents", m_directories.documents.string() },
        { "documents-nosync", (m_directories.documents / "NoCloud").string() },
        { "cache", m_directories.caches.string() },
        { "bundle", m_directories.bundle.string() },
        { "root", "/" },
    };
}

// Creates the directory when needed and then marks it, in that order, because an attribute can be
// set only on something that exists. Neither failure is reported. Calling it again on the same
// path is harmless.
void TSRFile::makeNonSyncable(const std::string& path)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    // Backup tools on the desktop read this attribute; where the file system keeps no
    // user attributes the directory is simply backed up.
    static constexpr char kValue[] = "false";
    ::setxattr(path.c_str(), "user.xdg.robots.backup", kValue, sizeof kValue - 1, 0);
}

void TSRFile::registerExtraFileSystems(const std::vector<std::string>& names, const std::map<std::string, std::string>& roots)
{
    // The directories are created and marked before the loop below registers them, so lexicalRoot
    // resolves a path that already exists.
    for (const char* nonSyncable : { "library-nosync", "documents-nosync" }) {
        if (std::find(names.begin(), names.end(), nonSyncable) != names.end()) {
            if (auto root = roots.find(nonSyncable); root != roots.end())
                makeNonSyncable(root->second);
        }
    }
    // Keeps a repeated name from being registered twice: "cache,cache" adds one file system.
    // Unknown names do not enter the set, so a repeated unknown name is logged each time.
    std::set<std::string> installed;
    for (const auto& name : names) {
        if (installed.count(name))
            continue;
        auto root = roots.find(name);
        if (root == roots.end()) {
            logf("Unrecognized extra filesystem identifier: {}", name);
            continue;
        }
        registerFilesystem(std::make_shared<TSRLocalFilesystem>(name, name == "root" ? std::string("/") : lexicalRoot(root->second)));
        installed.insert(name);
    }
}

void TSRFile::registerFilesystem(std::shared_ptr<TSRFileSystem> fileSystem)
{
    if (commandDelegate()) {
        // The plugin owns the registry, which holds the file system, which holds this function. A
        // strong pointer here would close that ring and the plugin would never be freed.
        std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
        fileSystem->setUrlTransformer([weakSelf](const Url& url) {
            auto self = weakSelf.lock();
            // Delegate and transformer are looked up on each call, so one set or changed after
            // registration still takes effect. If any link is missing, the URL comes back
            // unchanged.
            auto delegate = self ? self->commandDelegate() : nullptr;
            auto transformer = delegate ? delegate->urlTransformer() : nullptr;
            return transformer ? transformer(url) : url;
        });
    }
    m_registry.registerFilesystem(std::move(fileSystem));
}

std::optional<std::string> TSRFile::getMimeTypeFromPath(const std::optional<std::string>& path)
{
    return TSRLocalFilesystem::getMimeTypeFromPath(path);
}

// ---- plumbing ----

void TSRFile::sendResult(const TSRPluginResult& result, const std::optional<std::string>& callbackId) const
{
    // Without a delegate the answer is silently dropped.
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, callbackId);
}

// Adapts work that returns its result to the callback form below. The work is kept in a
// std::function, so its closure must be copyable; large data should be held through a shared
// pointer, as write does.
void TSRFile::runInBackground(const TSRInvokedUrlCommand& command, std::function<TSRPluginResult()> work)
{
    runInBackgroundWithCallback(command, [work = std::move(work)](std::function<void(TSRPluginResult)> done) { done(work()); });
}

void TSRFile::runInBackgroundWithCallback(const TSRInvokedUrlCommand& command,
    std::function<void(std::function<void(TSRPluginResult)>)> work)
{
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    // The task holds the plugin weakly, so queued work does not prolong its life. The work still
    // runs to its end if the plugin has gone; only the answer is lost. The callback id is copied
    // because the command may not outlive this call.
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    delegate->runInBackground([weakSelf, callbackId = command.callbackId(), work = std::move(work)] {
        // This callback refers to the task's own captures by reference, so the work must call it
        // before returning and must not store it for later.
        work([&](TSRPluginResult result) {
            if (auto self = std::static_pointer_cast<TSRFile>(weakSelf.lock()))
                self->sendResult(result, callbackId);
        });
    });
}

// When this gives nothing, the answer has already been sent, so callers must simply return; a
// second sendResult would answer the same callback twice.
std::optional<TSRFile::Resolved> TSRFile::resolveURL(const std::string& argument, const TSRInvokedUrlCommand& command)
{
    TSRFilesystemURL url = fileSystemURLforArg(argument);
    auto fileSystem = filesystemForURL(url);
    if (!fileSystem) {
        sendResult(ioError(NOT_FOUND_ERR), command.callbackId());
        return std::nullopt;
    }
    // Applies only to file systems that confine their paths. The query is removed first, so dots
    // inside it do not count: "/a?x=/../../b" is judged as "/a".
    if (fileSystem->confinesPaths() && url.fullPath() && filepath::climbsAboveRoot(filepath::stripQuery(*url.fullPath()))) {
        sendResult(ioError(ENCODING_ERR), command.callbackId());
        return std::nullopt;
    }
    return Resolved { std::move(url), std::move(fileSystem) };
}

std::optional<TSRFile::Resolved> TSRFile::resolveArgument(const TSRInvokedUrlCommand& command, std::size_t index)
{
    auto argument = stringArgumentIfPresent(command, index);
    if (!argument) {
        sendResult(plainError(ENCODING_ERR), command.callbackId());
        return std::nullopt;
    }
    return resolveURL(*argument, command);
}

// Gives nothing when the file system cannot be queried, and callers treat that differently:
// requestFileSystem skips its quota check, while getFreeDiskSpace reports 0.
std::optional<std::uint64_t> TSRFile::freeDiskSpace() const
{
    struct statvfs info {};
    if (::statvfs(m_rootDocsPath.c_str(), &info) != 0)
        return std::nullopt;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes make 4096000. Both are widened before multiplying so that the product does not
    // overflow a narrower type.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

// ---- file systems ----

void TSRFile::requestFileSystem(const TSRInvokedUrlCommand& command)
{
    const auto type = static_cast<std::int32_t>(integerArgument(command, 0));
    const auto size = static_cast<std::uint64_t>(integerArgument(command, 1));
    // The type is an index into the registry. The unsigned cast covers both ends in one test: -1
    // becomes 4294967295, which is beyond any realistic count, so at() is not reached with a
    // negative index.
    if (static_cast<std::uint32_t>(type) >= m_registry.count()) {
        logLine("No filesystem of type requested");
        sendResult(plainError(NOT_FOUND_ERR), command.callbackId());
        return;
    }
    // A requested size of 0 passes whatever the free space. A negative size wraps to a huge
    // unsigned number and is refused as over quota when the free space is known. Nothing is
    // reserved; the test is only a snapshot.
    if (auto free = freeDiskSpace(); free && *free < size) {
        sendResult(ioError(QUOTA_EXCEEDED_ERR), command.callbackId());
        return;
    }
    auto fileSystem = m_registry.at(static_cast<std::size_t>(type));
    Value description = Value::object();
    description["name"] = fileSystem->name();
    description["root"] = fileSystem->makeEntryForPath("/", true);
    sendResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(description)), command.callbackId());
}

void TSRFile::requestAllFileSystems(const TSRInvokedUrlCommand& command)
{
    Value roots = Value::array();
    for (const auto& fileSystem : m_registry.fileSystems())
        roots.push_back(fileSystem->makeEntryForPath("/", true));
    sendResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(roots)), command.callbackId());
}

void TSRFile::requestAllPaths(const TSRInvokedUrlCommand& command)
{
    const fs::path& library = m_directories.library;
    std::error_code ec;
    // Both subdirectories are made before the URLs are built, because directoryURL adds a trailing
    // slash only to directories that exist. Pages that append a file name to these URLs depend on
    // that slash.
    fs::create_directories(library / "Cloud", ec);
    makeNonSyncable((library / "NoCloud").string());
    Value paths = Value::object();
    paths["applicationDirectory"] = directoryURL(m_directories.bundle);
    paths["applicationStorageDirectory"] = directoryURL(library.parent_path());
    paths["dataDirectory"] = directoryURL(library / "NoCloud");
    paths["syncedDataDirectory"] = directoryURL(library / "Cloud");
    paths["documentsDirectory"] = directoryURL(m_directories.documents);
    paths["cacheDirectory"] = directoryURL(m_directories.caches);
    paths["tempDirectory"] = directoryURL(m_directories.temporary);
    sendResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(paths)), command.callbackId());
}

// Does its own resolving instead of using resolveArgument, because here every refusal is the same
// ERROR with ENCODING_ERR, even for a file system that is not registered.
void TSRFile::resolveLocalFileSystemURI(const TSRInvokedUrlCommand& command)
{
    const auto refused = plainError(ENCODING_ERR);
    auto argument = stringArgumentIfPresent(command, 0);
    // Decoding and then escaping again brings both spellings of a URL together: "a%20b" and "a b"
    // are both "a b" before the escape. Text that does not decode, or decodes to invalid UTF-8, is
    // refused.
    auto decoded = argument ? text::strictPercentDecode(*argument) : std::nullopt;
    if (!decoded || !text::isValidUtf8(*decoded)) {
        sendResult(refused, command.callbackId());
        return;
    }
    TSRFilesystemURL url = fileSystemURLforArg(text::percentEscapeForURL(*decoded));
    auto fileSystem = filesystemForURL(url);
    if (!fileSystem
        || (fileSystem->confinesPaths() && url.fullPath() && filepath::climbsAboveRoot(filepath::stripQuery(*url.fullPath())))) {
        sendResult(refused, command.callbackId());
        return;
    }
    sendResult(fileSystem->entryForLocalURI(url), command.callbackId());
}

// ---- entries ----

void TSRFile::getFile(const TSRInvokedUrlCommand& command)
{
    auto base = resolveArgument(command, 0);
    if (!base)
        return;
    // Arguments are the base URL, the path and the options. A missing path or options value is
    // passed on as absent, and the file system decides what to answer.
    const Value options = command.argumentAtIndex(2, Value());
    sendResult(base->fileSystem->getFileForURL(base->url, stringArgumentIfPresent(command, 1), options), command.callbackId());
}

// Turns the call into a getFile call whose options contain getDir. The argument list is copied and
// padded so that options land at index 2: [url] becomes [url, null, {getDir: 1}]. Options that are
// not an object are replaced. The callback id is kept, so getFile's answer reaches the original
// caller.
void TSRFile::getDirectory(const TSRInvokedUrlCommand& command)
{
    Value arguments = command.arguments().is_array() ? command.arguments() : Value::array();
    Value options = arguments.size() > 2 && arguments[2].is_object() ? arguments[2] : Value::object();
    options["getDir"] = 1;
    if (arguments.size() > 2)
        arguments[2] = std::move(options);
    else {
        while (arguments.size() < 2)
            arguments.push_back(nullptr);
        arguments.push_back(std::move(options));
    }
    getFile(TSRInvokedUrlCommand(std::move(arguments), command.callbackId(), command.className(), command.methodName()));
}

void TSRFile::getParent(const TSRInvokedUrlCommand& command)
{
    if (auto resolved = resolveArgument(command, 0))
        sendResult(resolved->fileSystem->getParentForURL(resolved->url), command.callbackId());
}

void TSRFile::setMetadata(const TSRInvokedUrlCommand& command)
{
    if (auto resolved = resolveArgument(command, 0))
        sendResult(resolved->fileSystem->setMetadataForURL(resolved->url, command.argumentAtIndex(1, Value())),
            command.callbackId());
}

// Shared by remove and removeRecursively, so both get the same root check before the file system
// is touched.
void TSRFile::removeItem(const TSRInvokedUrlCommand& command, bool recursive)
{
    auto resolved = resolveArgument(command, 0);
    if (!resolved)
        return;
    // A file system's root is never removed, however its URL spells it.
    if (isRootPath(resolved->url.fullPath()) && resolved->url.url().scheme() == kTSRFilesystemURLPrefix) {
        sendResult(ioError(NO_MODIFICATION_ALLOWED_ERR), command.callbackId());
        return;
    }
    auto& fileSystem = *resolved->fileSystem;
    sendResult(recursive ? fileSystem.recursiveRemoveFileAtURL(resolved->url) : fileSystem.removeFileAtURL(resolved->url),
        command.callbackId());
}

void TSRFile::remove(const TSRInvokedUrlCommand& command) { removeItem(command, false); }
void TSRFile::removeRecursively(const TSRInvokedUrlCommand& command) { removeItem(command, true); }

// Arguments are the source, the destination directory and an optional new name. Arguments are
// checked and resolved here, and only the transfer itself goes to the background queue. The source
// is resolved first, so when both URLs are bad the page hears only about the source.
void TSRFile::copyOrMove(const TSRInvokedUrlCommand& command, bool copy)
{
    auto sourceArgument = stringArgumentIfPresent(command, 0);
    auto destinationArgument = stringArgumentIfPresent(command, 1);
    if (!sourceArgument || !destinationArgument) {
        sendResult(ioError(NOT_FOUND_ERR), command.callbackId());
        return;
    }
    auto source = resolveURL(*sourceArgument, command);
    if (!source)
        return;
    auto destination = resolveURL(*destinationArgument, command);
    if (!destination)
        return;
    std::optional<std::string> newName;
    // The number of arguments decides, not the value: a third argument that is null or not a
    // string is an ENCODING_ERR rather than a request for the old name. With two arguments, a
    // source path of "/a/b.txt?x=1" keeps the name "b.txt".
    if (command.arguments().size() >= 3)
        newName = stringArgumentIfPresent(command, 2);
    else
        newName = filepath::lastComponent(filepath::stripQuery(source->url.fullPath().value_or(std::string())));
    if (!newName || newName->find(':') != std::string::npos) {
        sendResult(ioError(ENCODING_ERR), command.callbackId());
        return;
    }
    runInBackgroundWithCallback(command,
        [source = std::move(*source), destination = std::move(*destination), name = std::move(*newName), copy](
            std::function<void(TSRPluginResult)> done) {
            // The source file system is passed along because it may differ from the destination's.
            // The inner callback borrows done by reference, so copyFileToURL has to report before
            // it returns.
            destination.fileSystem->copyFileToURL(destination.url, name, *source.fileSystem, source.url, copy,
                [&](TSRPluginResult result) { done(std::move(result)); });
        });
}

void TSRFile::copyTo(const TSRInvokedUrlCommand& command) { copyOrMove(command, true); }
void TSRFile::moveTo(const TSRInvokedUrlCommand& command) { copyOrMove(command, false); }

void TSRFile::getFileMetadata(const TSRInvokedUrlCommand& command)
{
    auto resolved = resolveArgument(command, 0);
    if (!resolved)
        return;
    resolved->fileSystem->getFileMetadataForURL(resolved->url,
        [this, callbackId = command.callbackId()](TSRPluginResult result) { sendResult(result, callbackId); });
}

void TSRFile::readEntries(const TSRInvokedUrlCommand& command)
{
    if (auto resolved = resolveArgument(command, 0))
        sendResult(resolved->fileSystem->readEntriesAtURL(resolved->url), command.callbackId());
}

// ---- reading ----

void TSRFile::readFile(const TSRInvokedUrlCommand& command, ReadKind kind)
{
    auto resolved = resolveArgument(command, 0);
    if (!resolved)
        return;
    // Text reads carry an encoding at index 1, so their range sits at 2 and 3; the other kinds
    // have it at 1 and 2. A bound left out arrives as 0, and readFileAtURL gives it its meaning.
    std::size_t startIndex = 1;
    if (kind == ReadKind::Text) {
        // A page that names no encoding gets the default of file readers, UTF-8.
        const Value encoding = command.argumentAtIndex(1, Value("UTF-8"));
        // Compared without regard to case, so "UTF-8" and "utf-8" both pass. The refusal is sent
        // at once, before any file is opened.
        if (!encoding.is_string() || toLower(encoding.get<std::string>()) != "utf-8") {
            logLine("Only UTF-8 encodings are currently supported by readAsText");
            sendResult(ioError(ENCODING_ERR), command.callbackId());
            return;
        }
        startIndex = 2;
    }
    const std::int64_t start = integerArgument(command, startIndex);
    const std::int64_t end = integerArgument(command, startIndex + 1);
    runInBackgroundWithCallback(command,
        [resolved = std::move(*resolved), kind, start, end](std::function<void(TSRPluginResult)> done) {
            auto contents = resolved.fileSystem->readFileAtURL(resolved.url, start, end);
            if (!contents) {
                done(errorResult(contents.error(), TSRCommandStatus_IO_EXCEPTION));
                return;
            }
            // Held as an optional so each kind can let the bytes go as soon as it has made
            // its answer.
            std::optional<Bytes> data = std::move(contents->data);
            const std::optional<std::string> mimeType = std::move(contents->mimeType);
            switch (kind) {
            case ReadKind::Text: {
                // The test sees only the requested range. A range that ends between the two bytes
                // of "é" (C3 A9) is therefore refused, although the whole file may be valid.
                if (!text::isValidUtf8(*data)) {
                    done(ioError(ENCODING_ERR));
                    return;
                }
                std::string decoded(data->begin(), data->end());
                data.reset();
                done(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(decoded)));
                return;
            }
            case ReadKind::DataURL: {
                std::string url = "data:" + mimeType.value_or(std::string()) + ";base64,";
                // Reserving the room before encoding keeps the string from growing in steps, which
                // would hold two copies of a large answer at times. Without a MIME type the URL
                // starts "data:;base64,".
                url.reserve(url.size() + base64::encodedLength(data->size()));
                base64::appendEncoded(url, data->data(), data->size());
                data.reset();
                done(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(url)));
                return;
            }
            case ReadKind::ArrayBuffer: {
                // The result takes the bytes over: a large read holds them once while they go
                // to the page (on the byte path, or as Base64 inside the callback script).
                auto result = TSRPluginResult::resultWithStatusAsArrayBuffer(TSRCommandStatus_OK, std::move(*data));
                data.reset();
                done(std::move(result));
                return;
            }
            case ReadKind::BinaryString: {
                // Each byte becomes the character with the same code, so the page can recover the
                // bytes one by one. Bytes from 0x80 up take two bytes in the UTF-8 string: 0xE9
                // becomes C3 A9.
                std::string characters = text::latin1ToUtf8(*data);
                data.reset();
                done(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(characters)));
                return;
            }
            }
        });
}

void TSRFile::readAsText(const TSRInvokedUrlCommand& command) { readFile(command, ReadKind::Text); }
void TSRFile::readAsDataURL(const TSRInvokedUrlCommand& command) { readFile(command, ReadKind::DataURL); }
void TSRFile::readAsArrayBuffer(const TSRInvokedUrlCommand& command) { readFile(command, ReadKind::ArrayBuffer); }
void TSRFile::readAsBinaryString(const TSRInvokedUrlCommand& command) { readFile(command, ReadKind::BinaryString); }

// ---- writing ----

void TSRFile::truncate(const TSRInvokedUrlCommand& command)
{
    auto resolved = resolveArgument(command, 0);
    if (!resolved)
        return;
    // A negative length is raised to 0 before the unsigned cast, which would otherwise turn -5
    // into an enormous size. A missing length also counts as 0, which asks for an empty file.
    const auto length = static_cast<std::uint64_t>(std::max<std::int64_t>(0, integerArgument(command, 1)));
    sendResult(resolved->fileSystem->truncateFileAtURL(resolved->url, length), command.callbackId());
}

void TSRFile::write(const TSRInvokedUrlCommand& command)
{
    auto resolved = resolveArgument(command, 0);
    if (!resolved)
        return;
    const std::int64_t position = integerArgument(command, 2);
    // The payload moves out of the command into the task: a large write is held once.
    Value data = command.takeArgumentAtIndex(1);
    // At most one of these is set, and which one tells the task the payload's type. They are
    // shared pointers because the task may be copied along with its std::function; the copies then
    // share one buffer.
    std::shared_ptr<const Bytes> bytes;
    std::shared_ptr<const std::string> characters;
    if (data.is_string())
        characters = std::make_shared<const std::string>(std::move(data.get_ref<std::string&>()));
    else if (data.is_binary())
        bytes = std::make_shared<const Bytes>(std::move(static_cast<Bytes&>(data.get_binary())));
    runInBackground(command, [resolved = std::move(*resolved), position, bytes, characters]() -> TSRPluginResult {
        auto& fileSystem = *resolved.fileSystem;
        // Neither pointer is set when the data was no string and no binary value. The file is
        // still cut at a position of 0 or more, and the page then gets an error.
        if (!bytes && !characters) {
            if (position >= 0)
                fileSystem.truncateFileAtURL(resolved.url, static_cast<std::uint64_t>(position));
            return TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "Invalid parameter type");
        }
        const auto* pointer = bytes ? bytes->data() : reinterpret_cast<const std::uint8_t*>(characters->data());
        // The size counts bytes, not characters: a string is written as its stored bytes, so "é"
        // in UTF-8 counts as 2.
        const std::size_t size = bytes ? bytes->size() : characters->size();
        // A negative position cannot truncate anything: the data is appended.
        if (position < 0)
            return fileSystem.writeToFileAtURL(resolved.url, pointer, size, true);
        return fileSystem.writeAtPosition(resolved.url, pointer, size, static_cast<std::uint64_t>(position));
    });
}

// ---- native paths ----

void TSRFile::testFileExists(const TSRInvokedUrlCommand& command)
{
    auto path = stringArgumentIfPresent(command, 0);
    if (!path) {
        sendResult(plainError(ENCODING_ERR), command.callbackId());
        return;
    }
    struct stat info {};
    const bool exists = ::stat(path->c_str(), &info) == 0;
    sendResult(TSRPluginResult::resultWithStatusAsInt(TSRCommandStatus_OK, exists ? 1 : 0), command.callbackId());
}

void TSRFile::testDirectoryExists(const TSRInvokedUrlCommand& command)
{
    auto path = stringArgumentIfPresent(command, 0);
    if (!path) {
        sendResult(plainError(ENCODING_ERR), command.callbackId());
        return;
    }
    struct stat info {};
    // The mode is read only after stat succeeds, as it holds nothing useful otherwise. A file that
    // exists but is no directory answers 0 with status OK, not an error.
    const bool exists = ::stat(path->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    sendResult(TSRPluginResult::resultWithStatusAsInt(TSRCommandStatus_OK, exists ? 1 : 0), command.callbackId());
}

void TSRFile::getFreeDiskSpace(const TSRInvokedUrlCommand& command)
{
    const std::uint64_t free = freeDiskSpace().value_or(0);
    // The number travels as decimal text, so values above 2^53, which a script number cannot hold
    // exactly, reach the page with all their digits. A failed query is reported as "0".
    sendResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::to_string(free)), command.callbackId());
}

void TSRFile::getLocalFilesystemPath(const TSRInvokedUrlCommand& command)
{
    auto argument = stringArgumentIfPresent(command, 0);
    if (!argument) {
        sendResult(plainError(ENCODING_ERR), command.callbackId());
        return;
    }
    // Asks the registry directly for a native path instead of going through resolveArgument, so a
    // URL without one gets the text message below rather than a numeric error code.
    auto path = filesystemPathForURL(fileSystemURLforArg(*argument));
    if (!path) {
        sendResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "Cannot resolve URL to a file"), command.callbackId());
        return;
    }
    sendResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, *path), command.callbackId());
}

} // namespace tsr
