/*
 * Checks the file plugin from start-up to page commands, on real directories under the fixture's
 * `base`. The start-up tests set preferences or environment variables first and then call
 * plugin(), because the registry of file systems, its order and its roots are settled when the
 * plugin starts. The action tests start the plugin in SetUp and send commands as a page would,
 * then compare the status and message of the answer with what is on disk. Error answers are
 * checked as pairs of status and code, since the same code can come with different statuses.
 */
#include "FileTestSupport.h"

#include "base/Base64.h"
#include "base/LogCapture.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRHost.h"
#include "plugins/file/TSRLocalFilesystem.h"

#include <functional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>

using namespace tsr;
using namespace tsr::testing;
namespace fs = std::filesystem;

namespace {

using FilePluginStartTest = FileHostFixture;

// Keeps the registry's own order, because the position of a file system is also the numeric type a
// page passes to requestFileSystem.
std::vector<std::string> registeredNames(TSRFile& file)
{
    std::vector<std::string> names;
    for (const auto& fileSystem : file.registry().fileSystems())
        names.push_back(fileSystem->name());
    return names;
}

TEST_F(FilePluginStartTest, DefaultRegistryOrderAndRoots)
{
    auto file = plugin();
    ASSERT_TRUE(file);
    EXPECT_EQ(registeredNames(*file), (std::vector<std::string> { "temporary", "persistent", "assets-library", "library",
                                          "library-nosync", "documents", "documents-nosync", "cache", "bundle", "root" }));
    // The cast yields null for a file system that is not a TSRLocalFilesystem, and the result is
    // dereferenced unchecked, so ask only for names known to be local; `assets-library` is left
    // out below.
    auto root = [&](const char* name) {
        return std::dynamic_pointer_cast<TSRLocalFilesystem>(file->fileSystemByName(name))->fsRoot();
    };
    EXPECT_EQ(root("temporary"), temporary().string());
    EXPECT_EQ(root("persistent"), documents().string()); // "compatibility" is the default
    EXPECT_EQ(root("library"), library().string());
    EXPECT_EQ(root("library-nosync"), (library() / "NoCloud").string());
    EXPECT_EQ(root("documents-nosync"), (documents() / "NoCloud").string());
    EXPECT_EQ(root("cache"), (base / "cache" / "org.tessara.app").string());
    EXPECT_EQ(root("bundle"), (base / "bundle").string());
    EXPECT_EQ(root("root"), "/");
    // Starting the plugin is enough to create both NoCloud directories; nothing in the test makes
    // them.
    EXPECT_TRUE(fs::is_directory(library() / "NoCloud"));
    EXPECT_TRUE(fs::is_directory(documents() / "NoCloud"));
    EXPECT_EQ(TSRFile::filePlugin(), file);
}

TEST_F(FilePluginStartTest, LibraryModeRootsPersistentInLibraryFiles)
{
    // Must come before plugin(), which reads the location while it starts.
    setPreference("iosPersistentFileLocation", "Library");
    auto file = plugin();
    EXPECT_EQ(std::dynamic_pointer_cast<TSRLocalFilesystem>(file->fileSystemByName("persistent"))->fsRoot(),
        (library() / "files").string());
    EXPECT_TRUE(fs::is_directory(library() / "files"));
    // A file there is named through "persistent", whose full path is shorter than through "library".
    writeFile(library() / "files" / "a.txt", "x");
    auto url = file->fileSystemURLforLocalPath((library() / "files" / "a.txt").string());
    ASSERT_TRUE(url);
    EXPECT_EQ(url->fileSystemName(), "persistent");
    EXPECT_EQ(url->fullPath(), "/a.txt");
    // Resolving a file URL has to settle on the same file system as resolving the bare path.
    auto fromFileURL = file->fileSystemURLforArg("file://" + (library() / "files" / "a.txt").string());
    EXPECT_EQ(fromFileURL.fileSystemName(), "persistent");
}

TEST_F(FilePluginStartTest, ExtraListIsSplitWithoutTrimmingAndDeduplicated)
{
    // Splitting at the commas gives "documents", " cache", "Library" and "library". The second
    // keeps its leading space and matches nothing, while the last two end up as a single
    // `library`. The three file systems at the front of the expected list are there without being
    // asked for.
    setPreference("iosExtraFilesystems", "documents, cache,Library,library");
    LogCapture log;
    auto file = plugin();
    EXPECT_EQ(registeredNames(*file),
        (std::vector<std::string> { "temporary", "persistent", "assets-library", "documents", "library" }));
    // The two spaces are intended: one belongs to the message, the other to the untrimmed
    // identifier.
    EXPECT_TRUE(log.contains("Unrecognized extra filesystem identifier:  cache"));
}

TEST_F(FilePluginStartTest, UnknownPersistentLocationStopsTheApplication)
{
    setPreference("iosPersistentFileLocation", "elsewhere");
    // Built by hand instead of through plugin(), so that pluginInitialize is called inside the try
    // block and its exception can be caught and compared here.
    auto instance = TSRPluginFactory::shared().create("TSRFile", host->engineShared());
    ASSERT_TRUE(instance);
    instance->setViewController(host);
    instance->setCommandDelegate(host->commandDelegate());
    try {
        instance->pluginInitialize();
        FAIL() << "start-up went on with a bad location";
    } catch (const TSRInternalInconsistency& error) {
        EXPECT_STREQ(error.what(),
            "File plugin configuration error: Please set iosPersistentFileLocation in config.xml to one of \"library\" "
            "(for new applications) or \"compatibility\" (for compatibility with previous versions)");
    }
}

TEST_F(FilePluginStartTest, TemporaryDirectoryThatCannotBeCreatedShiftsTheTypes)
{
    // A file where the temporary directory should be makes its creation fail.
    ::setenv("XDG_RUNTIME_DIR", (base / "blocked").c_str(), 1);
    // A regular file in the place of a parent directory makes creation fail for root as well,
    // which removing permissions would not.
    writeFile(base / "blocked", "not a directory");
    LogCapture log;
    auto file = plugin();
    // A file system that could not be set up is left out, not kept as an empty slot, so
    // `persistent` moves from position 1 to 0 and the later types move with it.
    EXPECT_EQ(registeredNames(*file)[0], "persistent");
    ASSERT_FALSE(log.lines().empty());
    bool logged = false;
    // Only the start of the line is compared, as what follows depends on the error.
    for (const auto& line : log.lines())
        logged = logged || line.starts_with("Unable to create temporary directory: ");
    EXPECT_TRUE(logged);
}

TEST_F(FilePluginStartTest, NativeURLsFollowTheDelegateTransformerWhenSet)
{
    auto file = plugin();
    // Taken before a transformer is set, to show the plain file URL. The same call after
    // setUrlTransformer gives the new address, so the transformer is consulted for each entry and
    // not fixed at start-up.
    const auto before = file->fileSystemByName("persistent")->makeEntryForPath("/a.txt", false);
    EXPECT_TRUE(before["nativeURL"].get<std::string>().starts_with("file://"));
    host->commandDelegate()->setUrlTransformer([](const Url&) { return *Url::parse("https://example.org/x"); });
    EXPECT_EQ(file->fileSystemByName("persistent")->makeEntryForPath("/a.txt", false)["nativeURL"], "https://example.org/x");
}

// ---- actions ----

class FileActionsTest : public FileHostFixture {
protected:
    void SetUp() override
    {
        FileHostFixture::SetUp();
        // An assertion that fails in SetUp keeps the test body from running, so the tests below
        // can take a started plugin for granted.
        ASSERT_TRUE(plugin());
    }
    // Appends the path as it stands: callers supply the leading slash and do their own
    // percent-encoding, which lets them pass malformed escapes on purpose.
    static std::string persistent(const std::string& fullPath) { return "tsrfile://localhost/persistent" + fullPath; }
};

TEST_F(FileActionsTest, RequestFileSystem)
{
    // The first argument is the type, a position in the registry (1 is `persistent`), the second
    // the number of bytes wanted.
    auto persistentAnswer = call("requestFileSystem", { 1, 0 });
    EXPECT_EQ(persistentAnswer.status, TSRCommandStatus_OK);
    EXPECT_EQ(persistentAnswer.message["name"], "persistent");
    EXPECT_EQ(persistentAnswer.message["root"]["fullPath"], "/");
    EXPECT_EQ(persistentAnswer.message["root"]["isDirectory"], true);
    EXPECT_EQ(persistentAnswer.message["root"]["filesystemName"], "persistent");

    LogCapture log;
    // Ten file systems give the types 0 to 9. The values tried are one below, one past the end,
    // and one too large for a 32-bit integer, which must not wrap round to a valid position.
    for (const Value& type : { Value(-1), Value(10), Value(1e12) }) {
        auto answer = call("requestFileSystem", { type, 0 });
        EXPECT_EQ(answer.status, TSRCommandStatus_ERROR);
        EXPECT_EQ(answer.message, NOT_FOUND_ERR);
    }
    EXPECT_EQ(log.count("No filesystem of type requested"), 3u);

    // Type 0 is valid here, so only the size can be refused: 9.0e15 bytes is about 8 PiB, more
    // than an ordinary disk has free.
    auto tooBig = call("requestFileSystem", { 0, 9.0e15 });
    EXPECT_EQ(tooBig.status, TSRCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(tooBig.message, QUOTA_EXCEEDED_ERR);
}

TEST_F(FileActionsTest, RequestAllFileSystemsAndPaths)
{
    auto all = call("requestAllFileSystems");
    // Entries follow the registry order, so positions 0, 2 and 9 can be checked by name. Each
    // entry describes the root of its file system, hence the full path "/" throughout.
    ASSERT_EQ(all.message.size(), 10u);
    EXPECT_EQ(all.message[0]["filesystemName"], "temporary");
    EXPECT_EQ(all.message[2]["filesystemName"], "assets-library");
    EXPECT_EQ(all.message[9]["filesystemName"], "root");
    for (const auto& entry : all.message)
        EXPECT_EQ(entry["fullPath"], "/");

    // Unlike the entries above, these are native file URLs, and each ends in a slash so that a
    // page can append a file name directly.
    auto paths = call("requestAllPaths");
    EXPECT_EQ(paths.status, TSRCommandStatus_OK);
    EXPECT_EQ(paths.message["dataDirectory"], "file://" + (library() / "NoCloud").string() + "/");
    EXPECT_EQ(paths.message["syncedDataDirectory"], "file://" + (library() / "Cloud").string() + "/");
    EXPECT_EQ(paths.message["documentsDirectory"], "file://" + documents().string() + "/");
    EXPECT_EQ(paths.message["applicationStorageDirectory"], "file://" + dataDirectory().string() + "/");
    EXPECT_EQ(paths.message["applicationDirectory"], "file://" + (base / "bundle").string() + "/");
    EXPECT_EQ(paths.message["tempDirectory"], "file://" + temporary().string() + "/");
    EXPECT_EQ(paths.message["cacheDirectory"], "file://" + (base / "cache" / "org.tessara.app").string() + "/");
    // `Cloud` is not among the roots the registry test checks, yet a page is given its address, so
    // the directory has to exist.
    EXPECT_TRUE(fs::is_directory(library() / "Cloud"));
}

TEST_F(FileActionsTest, ResolveLocalFileSystemURI)
{
    writeFile(documents() / "a b.txt", "x");
    auto found = call("resolveLocalFileSystemURI", { persistent("/a%20b.txt") });
    EXPECT_EQ(found.status, TSRCommandStatus_OK);
    EXPECT_EQ(found.message["fullPath"], "/a b.txt");
    // Both spellings of the file have to lead to `persistent`, although the file also lies under
    // `root`, whose path to it is longer.
    auto fromFileURL = call("resolveLocalFileSystemURI", { "file://" + (documents() / "a%20b.txt").string() });
    EXPECT_EQ(fromFileURL.message["filesystemName"], "persistent");

    auto missing = call("resolveLocalFileSystemURI", { persistent("/none.txt") });
    EXPECT_EQ(missing.status, TSRCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(missing.message, NOT_FOUND_ERR);
    // A bad escape, an unknown file system, a foreign scheme, an encoded climb out of the root and
    // a null all count as addresses that cannot be understood. They answer ERROR with
    // ENCODING_ERR, whereas a well-formed address of a missing file answers IO_EXCEPTION with
    // NOT_FOUND_ERR.
    for (const Value& uri : { Value(persistent("/a%zz")), Value("tsrfile://localhost/nosuchfs/a"), Value("http://x/y"),
             Value(persistent("/%2E%2E/%2E%2E/etc/passwd")), Value(nullptr) }) {
        SCOPED_TRACE(uri.dump());
        auto refused = call("resolveLocalFileSystemURI", { uri });
        EXPECT_EQ(refused.status, TSRCommandStatus_ERROR);
        EXPECT_EQ(refused.message, ENCODING_ERR);
    }
    auto noArguments = call("resolveLocalFileSystemURI");
    EXPECT_EQ(noArguments.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(noArguments.message, ENCODING_ERR);
}

TEST_F(FileActionsTest, GetFileAndGetDirectory)
{
    auto directory = call("getDirectory", { persistent("/"), "made", { { "create", true } } });
    EXPECT_EQ(directory.status, TSRCommandStatus_OK);
    EXPECT_TRUE(fs::is_directory(documents() / "made"));
    // Full paths of directories end in a slash even when the requested name had none.
    EXPECT_EQ(directory.message["fullPath"], "/made/");

    auto file = call("getFile", { persistent("/made"), "f.txt", { { "create", true } } });
    EXPECT_EQ(file.status, TSRCommandStatus_OK);
    EXPECT_TRUE(fs::is_regular_file(documents() / "made" / "f.txt"));

    // Null options mean no creation, so the name is only looked up, and the directory found there
    // is of the wrong kind for getFile.
    auto mismatch = call("getFile", { persistent("/"), "made", nullptr });
    EXPECT_EQ(mismatch.message, TYPE_MISMATCH_ERR);
    auto asDirectory = call("getDirectory", { persistent("/"), "made" });
    EXPECT_EQ(asDirectory.status, TSRCommandStatus_OK);
    // From /made, the first `..` reaches the root and the second would leave it, ending beside the
    // documents directory. The `create` option must not produce a file there.
    auto climbing = call("getFile", { persistent("/made"), "../../escape.txt", { { "create", true } } });
    EXPECT_EQ(climbing.status, TSRCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(climbing.message, ENCODING_ERR);
    EXPECT_FALSE(fs::exists(dataDirectory() / "escape.txt"));
}

TEST_F(FileActionsTest, MissingFirstArgumentAndUnregisteredFileSystem)
{
    const char* actions[] = { "getFile", "getDirectory", "getParent", "setMetadata", "remove", "removeRecursively",
        "getFileMetadata", "readEntries", "readAsText", "readAsDataURL", "readAsArrayBuffer", "readAsBinaryString",
        "truncate", "write", "_getLocalFilesystemPath", "testFileExists", "testDirectoryExists" };
    for (const char* action : actions) {
        SCOPED_TRACE(action);
        auto answer = call(action);
        EXPECT_EQ(answer.status, TSRCommandStatus_ERROR);
        EXPECT_EQ(answer.message, ENCODING_ERR);
    }
    // The same actions without the last three, which do not answer an unknown file system this
    // way: _getLocalFilesystemPath has a text message of its own, and the two existence tests take
    // plain paths.
    const char* urlActions[] = { "getFile", "getDirectory", "getParent", "setMetadata", "remove", "removeRecursively",
        "getFileMetadata", "readEntries", "readAsText", "readAsDataURL", "readAsArrayBuffer", "readAsBinaryString",
        "truncate", "write" };
    for (const char* action : urlActions) {
        SCOPED_TRACE(action);
        // One argument list serves all the actions. For readAsText the second value is the
        // encoding, and it has to be a supported one, or the answer would be ENCODING_ERR for the
        // encoding and say nothing about the unknown file system.
        Value arguments = { "tsrfile://localhost/unknown/a.txt", std::string(action) == "readAsText" ? "UTF-8" : "x", 0, 5 };
        auto answer = call(action, arguments);
        EXPECT_EQ(answer.status, TSRCommandStatus_IO_EXCEPTION);
        EXPECT_EQ(answer.message, NOT_FOUND_ERR);
    }
    for (const char* action : { "copyTo", "moveTo" }) {
        auto unknownSource = call(action, { "tsrfile://localhost/unknown/a", persistent("/") });
        EXPECT_EQ(unknownSource.message, NOT_FOUND_ERR);
        // With no destination, copyTo and moveTo answer IO_EXCEPTION with NOT_FOUND_ERR, not the
        // ERROR with ENCODING_ERR of a missing first argument.
        auto missing = call(action, { persistent("/a") });
        EXPECT_EQ(missing.status, TSRCommandStatus_IO_EXCEPTION);
        EXPECT_EQ(missing.message, NOT_FOUND_ERR);
    }
}

TEST_F(FileActionsTest, PathsThatClimbAboveTheRootAreRefused)
{
    writeFile(dataDirectory() / "secret.txt", "secret");
    // The three spellings reach the same file, one level above the root: plain dots, encoded dots,
    // and a path that enters `a` before climbing twice. They show that `..` is judged after
    // decoding and over the whole path.
    const std::string climbing[] = { persistent("/../secret.txt"), persistent("/%2E%2E/secret.txt"),
        persistent("/a/%2e%2e/%2e%2e/secret.txt") };
    for (const auto& url : climbing) {
        SCOPED_TRACE(url);
        for (const char* action : { "readAsText", "readAsArrayBuffer", "getFileMetadata", "remove", "write", "readEntries" }) {
            SCOPED_TRACE(action);
            // The second value is the encoding for readAsText and the data for write. Its text
            // would show up in secret.txt if a write got through.
            Value arguments = { url, std::string(action) == "readAsText" ? "UTF-8" : "overwritten", 0, -1 };
            auto answer = call(action, arguments);
            EXPECT_EQ(answer.status, TSRCommandStatus_IO_EXCEPTION);
            EXPECT_EQ(answer.message, ENCODING_ERR);
        }
        auto copy = call("copyTo", { url, persistent("/"), "stolen.txt" });
        EXPECT_EQ(copy.message, ENCODING_ERR);
        // Cutting the last segment leaves the parent directory itself, as in "/../secret.txt"
        // becoming "/..", so the climb is tried as a destination as well as a source.
        auto intoParent = call("copyTo", { persistent("/"), url.substr(0, url.rfind('/')), "x" });
        EXPECT_EQ(intoParent.message, ENCODING_ERR);
    }
    auto newNameClimbs = call("copyTo", { persistent("/"), persistent("/"), "../../x" });
    EXPECT_EQ(newNameClimbs.message, ENCODING_ERR);
    // Checked after the loops, since `remove` and `write` were among the actions tried on this
    // file.
    EXPECT_EQ(readFile(dataDirectory() / "secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(documents() / "stolen.txt"));

    // The whole disk has nothing above it: its ".." simply resolves.
    auto whole = call("readAsText", { "tsrfile://localhost/root" + (dataDirectory() / "x" / ".." / "secret.txt").string(),
        "UTF-8", 0, -1 });
    // `x` is not created in this test, so the `..` after it must be folded in the path itself;
    // walking the disk through a missing directory would fail.
    EXPECT_EQ(whole.status, TSRCommandStatus_OK);
    EXPECT_EQ(whole.message, "secret");
}

TEST_F(FileActionsTest, RemovingARootIsRefused)
{
    writeFile(temporary() / "keep.txt", "x");
    // Four spellings of one root: with and without the final slash, through `a/..` and through
    // `./`. Comparing the address literally with "/" would miss some of them.
    for (const char* url : { "tsrfile://localhost/temporary/", "tsrfile://localhost/temporary",
             "tsrfile://localhost/temporary/a/..", "tsrfile://localhost/temporary/./" }) {
        SCOPED_TRACE(url);
        for (const char* action : { "remove", "removeRecursively" }) {
            auto answer = call(action, { url });
            EXPECT_EQ(answer.status, TSRCommandStatus_IO_EXCEPTION);
            EXPECT_EQ(answer.message, NO_MODIFICATION_ALLOWED_ERR);
        }
    }
    EXPECT_TRUE(fs::exists(temporary() / "keep.txt"));
    // An ordinary entry can still be removed, so the refusals above come from the target being a
    // root and not from the action or the file system.
    auto removed = call("removeRecursively", { "tsrfile://localhost/temporary/keep.txt" });
    EXPECT_EQ(removed.status, TSRCommandStatus_OK);
    EXPECT_FALSE(fs::exists(temporary() / "keep.txt"));
}

TEST_F(FileActionsTest, ReadEncodings)
{
    // The accented letter takes two bytes, C3 A9, at offsets 1 and 2, which the ranged read below
    // depends on.
    writeFile(documents() / "text.txt", "h\xC3\xA9llo");
    writeFile(documents() / "empty.txt", "");
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end.
    writeFile(documents() / "binary.bin", std::string("\x00\x7F\x80\xFF", 4));
    writeFile(documents() / "pic.png", "PNGDATA");

    auto text = call("readAsText", { persistent("/text.txt"), "utf-8", 0, -1 });
    EXPECT_EQ(text.status, TSRCommandStatus_OK);
    EXPECT_EQ(text.message, "h\xC3\xA9llo");
    // A null encoding falls back to UTF-8. The range counts bytes and leaves out its end, so 1 to
    // 3 picks the two bytes of the accented letter.
    auto defaultEncoding = call("readAsText", { persistent("/text.txt"), nullptr, 1, 3 });
    EXPECT_EQ(defaultEncoding.message, "\xC3\xA9");
    LogCapture log;
    // Letter case does not matter, as "utf-8" was accepted above, but the hyphen does: "UTF8" is
    // refused like a different encoding.
    for (const char* encoding : { "UTF8", "latin1" }) {
        auto refused = call("readAsText", { persistent("/text.txt"), encoding, 0, -1 });
        EXPECT_EQ(refused.status, TSRCommandStatus_IO_EXCEPTION);
        EXPECT_EQ(refused.message, ENCODING_ERR);
    }
    EXPECT_EQ(log.count("Only UTF-8 encodings are currently supported by readAsText"), 2u);
    // 0x80 cannot start a UTF-8 character, so the file has no text form and the read fails instead
    // of replacing bytes.
    auto invalid = call("readAsText", { persistent("/binary.bin"), "UTF-8", 0, -1 });
    EXPECT_EQ(invalid.message, ENCODING_ERR);
    auto emptyText = call("readAsText", { persistent("/empty.txt"), "UTF-8", 0, -1 });
    EXPECT_EQ(emptyText.status, TSRCommandStatus_OK);
    EXPECT_EQ(emptyText.message, "");
    auto missing = call("readAsText", { persistent("/nope.txt"), "UTF-8", 0, -1 });
    EXPECT_EQ(missing.status, TSRCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(missing.message, NOT_FOUND_ERR);
    auto directory = call("readAsArrayBuffer", { persistent("/"), 0, -1 });
    EXPECT_EQ(directory.message, NOT_READABLE_ERR);

    // The type comes from the file name, as the contents are not a real image.
    auto dataURL = call("readAsDataURL", { persistent("/pic.png"), 0, -1 });
    EXPECT_EQ(dataURL.message, "data:image/png;base64," + base64::encode(std::string_view("PNGDATA")));
    auto emptyDataURL = call("readAsDataURL", { persistent("/empty.txt"), 0, -1 });
    EXPECT_EQ(emptyDataURL.message, "data:text/plain;base64,");

    // Bytes 1 and 2 of the four, 7F and 80, come back encoded in base64 and marked with `TSRType`,
    // the same form that `write` accepts for binary data.
    auto buffer = call("readAsArrayBuffer", { persistent("/binary.bin"), 1, 3 });
    EXPECT_EQ(buffer.message["TSRType"], "ArrayBuffer");
    EXPECT_EQ(buffer.message["data"], base64::encode(std::string_view("\x7F\x80", 2)));

    auto binary = call("readAsBinaryString", { persistent("/binary.bin"), 0, -1 });
    EXPECT_EQ(binary.status, TSRCommandStatus_OK);
    // Each byte becomes the character of the same number, and the message holds those as UTF-8: 00
    // and 7F stay single, 80 becomes C2 80 and FF becomes C3 BF, so 4 bytes turn into 6.
    EXPECT_EQ(binary.message, std::string("\x00\x7F\xC2\x80\xC3\xBF", 6));
}

TEST_F(FileActionsTest, WriteTextAndBinaryAtPositions)
{
    writeFile(documents() / "ten.txt", "0123456789");
    auto shorter = call("write", { persistent("/ten.txt"), "hello", 0 });
    EXPECT_EQ(shorter.status, TSRCommandStatus_OK);
    EXPECT_EQ(shorter.message, 5);
    // Writing five bytes at 0 over ten leaves five: the old end does not survive behind new data.
    EXPECT_EQ(readFile(documents() / "ten.txt"), "hello");

    writeFile(documents() / "ten.txt", "0123456789");
    auto past = call("write", { persistent("/ten.txt"), "hello", 12 });
    EXPECT_EQ(past.message, 5);
    // The file had 10 bytes and the write starts at 12, so two zero bytes fill the gap: 10 + 2 + 5
    // = 17.
    EXPECT_EQ(readFile(documents() / "ten.txt"), std::string("0123456789\0\0hello", 17));

    // With no data, the write still cuts the file at its position. The number in the answer is a
    // floating-point value here, a difference that comparing with 0 would hide.
    auto empty = call("write", { persistent("/ten.txt"), "", 3 });
    EXPECT_EQ(empty.status, TSRCommandStatus_OK);
    EXPECT_TRUE(empty.message.is_number_float());
    EXPECT_EQ(readFile(documents() / "ten.txt"), "012");

    const Value buffer = { { "TSRType", "ArrayBuffer" }, { "data", base64::encode(std::string_view("\x00\xFF\x10", 3)) } };
    auto binary = call("write", { persistent("/bin.dat"), buffer, 0 });
    // Counts the decoded bytes, 3, not the 4 characters of their base64 form.
    EXPECT_EQ(binary.message, 3);
    EXPECT_EQ(readFile(documents() / "bin.dat"), std::string("\x00\xFF\x10", 3));

    writeFile(documents() / "ten.txt", "0123456789");
    auto badType = call("write", { persistent("/ten.txt"), 42, 4 });
    EXPECT_EQ(badType.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(badType.message, "Invalid parameter type");
    // The unsupported value is answered with an error, but the file has already been cut at
    // position 4 by then.
    EXPECT_EQ(readFile(documents() / "ten.txt"), "0123");

    // truncate answers the new length, where write answers the number of bytes written.
    auto truncated = call("truncate", { persistent("/ten.txt"), 2 });
    EXPECT_EQ(truncated.message, 2);
    EXPECT_EQ(readFile(documents() / "ten.txt"), "01");
}

std::string backupAttribute(const fs::path& path)
{
    char value[16] = {};
    const auto size = ::getxattr(path.c_str(), "user.xdg.robots.backup", value, sizeof value);
    return size < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(size));
}

// The backup exclusion (an extended attribute) and the permission bits belong to the file,
// not to its contents: every way of writing it again keeps them, and a copy takes them along.
TEST_F(FileActionsTest, RewritesKeepExtendedAttributesAndPermissions)
{
    // Tries the attribute on a throwaway file first, since without support for it the comparisons
    // below would fail for reasons unrelated to the plugin.
    writeFile(documents() / "probe", "x");
    if (::setxattr((documents() / "probe").c_str(), "user.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user extended attributes";
    struct Case {
        const char* name;
        std::function<void()> rewrite;
        // Where the file is afterwards.
        const char* result;
    };
    const Case cases[] = {
        { "a whole new text", [&] { call("write", { persistent("/kept.txt"), "new contents", 0 }); }, "kept.txt" },
        { "new bytes", [&] {
             call("write", { persistent("/kept.txt"),
                 { { "TSRType", "ArrayBuffer" }, { "data", base64::encode(std::string_view("\x01\x02", 2)) } }, 0 });
         }, "kept.txt" },
        { "at a position", [&] { call("write", { persistent("/kept.txt"), "tail", 4 }); }, "kept.txt" },
        { "appended", [&] { call("write", { persistent("/kept.txt"), "more", -1 }); }, "kept.txt" },
        // What the page module does for a large write: pieces beside the file, moved over it.
        { "in pieces", [&] {
             // "piece one" is 9 bytes long, so the second piece starts at 9. The part file is new
             // and carries no backup attribute, so after the move kept.txt can have one only if
             // the replaced file's attribute was carried over.
             call("write", { persistent("/.kept.txt.tsr-part-1f"), "piece one", 0 });
             call("write", { persistent("/.kept.txt.tsr-part-1f"), "piece two", 9 });
             call("moveTo", { persistent("/.kept.txt.tsr-part-1f"), persistent("/"), "kept.txt" });
         }, "kept.txt" },
        { "copied", [&] { call("copyTo", { persistent("/kept.txt"), persistent("/"), "copy.txt" }); }, "copy.txt" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same contents and mode, and without the copy an earlier case
        // may have left.
        writeFile(documents() / "kept.txt", "old contents");
        fs::remove(documents() / "copy.txt");
        fs::permissions(documents() / "kept.txt", fs::perms::owner_read | fs::perms::owner_write);
        // Setting this key to 1 excludes the file from backup, which is stored as the attribute
        // value "false" that is compared below.
        ASSERT_EQ(call("setMetadata", { persistent("/kept.txt"), { { "com.apple.MobileBackup", 1 } } }).status,
            TSRCommandStatus_OK);
        c.rewrite();
        // Two checks in one: the copy must hold the old contents, and in all other cases they must
        // have changed, which proves that the rewrite took place and the attribute did not survive
        // merely because nothing happened.
        EXPECT_EQ(readFile(documents() / c.result) == "old contents", std::string(c.result) == "copy.txt");
        EXPECT_EQ(backupAttribute(documents() / c.result), "false");
        EXPECT_EQ(fs::status(documents() / c.result).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST_F(FileActionsTest, CopyMoveThroughActions)
{
    writeFile(documents() / "a.txt", "A");
    fs::create_directories(temporary() / "sub");
    // Without a third argument the copy keeps the name of its source.
    auto copied = call("copyTo", { persistent("/a.txt"), "tsrfile://localhost/temporary/sub" });
    EXPECT_EQ(copied.status, TSRCommandStatus_OK);
    EXPECT_EQ(copied.message["fullPath"], "/sub/a.txt");
    EXPECT_EQ(copied.message["filesystemName"], "temporary");
    EXPECT_EQ(readFile(temporary() / "sub" / "a.txt"), "A");

    auto colon = call("moveTo", { persistent("/a.txt"), persistent("/"), "b:c" });
    EXPECT_EQ(colon.status, TSRCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(colon.message, ENCODING_ERR);
    // An explicit null as the name is refused, unlike a name left out, which is accepted above. In
    // both refusals the source stays where it was.
    auto nullName = call("moveTo", { persistent("/a.txt"), persistent("/"), nullptr });
    EXPECT_EQ(nullName.message, ENCODING_ERR);
    EXPECT_TRUE(fs::exists(documents() / "a.txt"));

    auto moved = call("moveTo", { persistent("/a.txt"), persistent("/"), "renamed.txt" });
    EXPECT_EQ(moved.status, TSRCommandStatus_OK);
    EXPECT_FALSE(fs::exists(documents() / "a.txt"));
    EXPECT_EQ(readFile(documents() / "renamed.txt"), "A");
}

TEST_F(FileActionsTest, EntriesMetadataAndNativePaths)
{
    fs::create_directories(documents() / "d");
    writeFile(documents() / "d" / "x.txt", "12345");
    auto entries = call("readEntries", { persistent("/d") });
    ASSERT_EQ(entries.message.size(), 1u);
    EXPECT_EQ(entries.message[0]["fullPath"], "/d/x.txt");
    auto parent = call("getParent", { persistent("/d/x.txt") });
    EXPECT_EQ(parent.message["fullPath"], "/d/");
    auto metadata = call("getFileMetadata", { persistent("/d/x.txt") });
    EXPECT_EQ(metadata.message["size"], 5);
    // Answers a plain path, not a URL. An address that leads to no file system answers ERROR with
    // a sentence instead of a numeric code.
    auto local = call("_getLocalFilesystemPath", { persistent("/d/x.txt") });
    EXPECT_EQ(local.message, (documents() / "d" / "x.txt").string());
    auto unresolved = call("_getLocalFilesystemPath", { "tsrfile://localhost/unknown/x" });
    EXPECT_EQ(unresolved.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(unresolved.message, "Cannot resolve URL to a file");

    // These take plain paths and answer 1 or 0. The kind has to match as well: an existing file
    // gives 0 when asked for as a directory.
    EXPECT_EQ(call("testFileExists", { (documents() / "d" / "x.txt").string() }).message, 1);
    EXPECT_EQ(call("testFileExists", { (documents() / "d" / "none").string() }).message, 0);
    EXPECT_EQ(call("testDirectoryExists", { (documents() / "d").string() }).message, 1);
    EXPECT_EQ(call("testDirectoryExists", { (documents() / "d" / "x.txt").string() }).message, 0);
    auto free = call("getFreeDiskSpace");
    // The number of free bytes arrives as decimal text, so it is converted before comparing.
    ASSERT_TRUE(free.message.is_string());
    EXPECT_GT(std::stoull(free.message.get<std::string>()), 0u);
}

TEST_F(FileActionsTest, BackgroundResultsArriveOnTheirOwnCallbacks)
{
    // Many writes and reads to different files at once: each answer names its own file.
    constexpr int kCount = 24;
    // All the writes are posted before an answer is collected, so they can overlap. The lengths
    // 1000 to 1023 all differ, and an answer delivered to the wrong callback would show a wrong
    // count.
    for (int i = 0; i < kCount; ++i) {
        const std::string name = "/f" + std::to_string(i) + ".txt";
        host->postMessage(commandArray("w" + std::to_string(i), "File", "write",
            { persistent(name), std::string(1000 + i, static_cast<char>('a' + i % 26)), 0 }));
    }
    std::map<std::string, Answer> answers;
    auto collect = [&] {
        // The key is copied into the map before the answer is moved, so using callbackId in the
        // same statement is sound. Answers may arrive in any order and over several rounds.
        for (auto& answer : takePageAnswers(host->engine()))
            answers[answer.callbackId] = std::move(answer);
    };
    // Waiting ends after 20 seconds at the latest, and the assertion on the size then reports a
    // missing answer before the loop looks it up.
    testDispatcher().runUntil([&] { collect(); return answers.size() == kCount; }, std::chrono::seconds(20));
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(answers["w" + std::to_string(i)].message, 1000 + i);
        EXPECT_EQ(fs::file_size(documents() / ("f" + std::to_string(i) + ".txt")), static_cast<std::uintmax_t>(1000 + i));
    }
    // Without this, the 24 write answers would satisfy the next wait at once, before a read had
    // been answered.
    answers.clear();
    for (int i = 0; i < kCount; ++i)
        host->postMessage(commandArray("r" + std::to_string(i), "File", "readAsText",
            { persistent("/f" + std::to_string(i) + ".txt"), "UTF-8", 0, 3 }));
    testDispatcher().runUntil([&] { collect(); return answers.size() == kCount; }, std::chrono::seconds(20));
    // With 24 files the letters run from `a` to `x` without repeating, so three characters are
    // enough to tell whose contents an answer holds.
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(answers["r" + std::to_string(i)].message, std::string(3, static_cast<char>('a' + i % 26)));
}

} // namespace
