/*
 * These tests run a disk-backed file system object against a real temporary directory. Requests go
 * in as URLs built from a full path, and the outcome is checked twice: in the returned status and
 * message, and in what is then found on disk. Refusals carry a numeric code as their message,
 * while successes carry an entry, a number, a list or nothing. Some operations answer through a
 * callback, which the tests expect to have run by the time the call returns.
 */
#include "FileTestSupport.h"

#include "base/LogCapture.h"
#include "plugins/file/TSRLocalFilesystem.h"

#include <sys/stat.h>
#include <sys/xattr.h>

using namespace tsr;
using namespace tsr::testing;
namespace fs = std::filesystem;

namespace {

// The framework builds a new fixture for each test, so files written by one test are not there for
// the next and tests may run in any order.
class LocalFilesystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The root lies one level below the temporary directory. An escaping path such as
        // /../escape would therefore land in dir, where a test can look for it.
        root = dir.path() / "root";
        fs::create_directories(root);
        // The root goes in with a trailing slash and is expected back without one. Full paths
        // begin with a slash themselves, so keeping it would give doubled slashes in mapped paths.
        fileSystem = std::make_shared<TSRLocalFilesystem>("persistent", root.string() + "/");
    }

    // fullPath is appended without escaping, so it has to be empty or start with a slash;
    // otherwise it would run into the file system name. An empty string addresses the root.
    TSRFilesystemURL url(const std::string& fullPath) const
    {
        return TSRFilesystemURL::fileSystemURLWithString("tsrfile://localhost/persistent" + fullPath);
    }

    // Gives -1 when there is no message. A message that is present has to be a number, so use this
    // on results expected to be errors, not on entries.
    static int code(const TSRPluginResult& result) { return result.message() ? result.message()->get<int>() : -1; }

    // Source and destination are the same file system here. The callback writes to a local
    // variable by reference, so it has to run before copyFileToURL returns; a later call would
    // write to a variable that is gone.
    TSRPluginResult copyOrMove(const std::string& from, const std::string& toDirectory, const std::string& name, bool copy)
    {
        TSRPluginResult answer;
        fileSystem->copyFileToURL(url(toDirectory), name, *fileSystem, url(from), copy, [&](TSRPluginResult r) { answer = r; });
        return answer;
    }

    // On success error is 0 and the other two fields are filled from the contents. On failure
    // bytes and mimeType stay absent, which lets a failed read be told apart from an empty slice.
    struct Read {
        std::optional<std::string> bytes;
        std::optional<std::string> mimeType;
        int error = -1;
    };
    Read read(const std::string& fullPath, std::int64_t start, std::int64_t end)
    {
        Read result;
        auto contents = fileSystem->readFileAtURL(url(fullPath), start, end);
        if (!contents) {
            result.error = contents.error().code;
            return result;
        }
        // Building the string from a pair of iterators keeps zero bytes and does not depend on a
        // terminator.
        result.bytes = std::string(contents->data.begin(), contents->data.end());
        result.mimeType = contents->mimeType;
        result.error = 0;
        return result;
    }

    // Members are destroyed in reverse order, so the file system object goes before the directory
    // it works in.
    TemporaryDirectory dir;
    fs::path root;
    std::shared_ptr<TSRLocalFilesystem> fileSystem;
};

TEST_F(LocalFilesystemTest, RootIsKeptWithoutTrailingSlashAndMapsPaths)
{
    EXPECT_EQ(fileSystem->fsRoot(), root.string());
    // The query is cut off before mapping, so ?x=1 does not become part of the name on disk.
    EXPECT_EQ(fileSystem->filesystemPathForFullPath("/a/b.txt?x=1"), root.string() + "/a/b.txt");
    EXPECT_EQ(fileSystem->filesystemPathForFullPath("/dir/"), root.string() + "/dir");
    EXPECT_EQ(fileSystem->filesystemPathForFullPath(""), root.string());
    // Resolving works on the text alone, since no directory a exists here. /a/../b removes a and
    // stays inside the root, while /a/../../outside goes back one step more than it went down and
    // is refused.
    EXPECT_EQ(fileSystem->filesystemPathForFullPath("/a/../b"), root.string() + "/b");
    EXPECT_EQ(fileSystem->filesystemPathForFullPath("/../outside"), std::nullopt);
    EXPECT_EQ(fileSystem->filesystemPathForFullPath("/a/../../outside"), std::nullopt);
    EXPECT_EQ(fileSystem->fullPathForFileSystemPath(root.string() + "/x/y"), "/x/y");
    // The sibling path begins with the same characters as the root but is not beneath it, so it
    // has no full path in this file system.
    EXPECT_EQ(fileSystem->fullPathForFileSystemPath(root.string() + "-sibling/x"), std::nullopt);
    // Building a URL escapes the space as %20, and the next case shows that a path without a
    // leading slash is given one.
    EXPECT_EQ(fileSystem->URLforFullPath(std::string("/a b/c"))->url().absoluteString(),
        "tsrfile://localhost/persistent/a%20b/c");
    EXPECT_EQ(fileSystem->URLforFullPath(std::string("c"))->url().absoluteString(), "tsrfile://localhost/persistent/c");
}

TEST_F(LocalFilesystemTest, WholeDiskFileSystemMayClimb)
{
    // A root of / turns confinement off. Surplus .. steps are then dropped at the top instead of
    // refused, so /../../etc becomes /etc.
    TSRLocalFilesystem whole("root", "/");
    EXPECT_FALSE(whole.confinesPaths());
    EXPECT_EQ(whole.filesystemPathForFullPath("/tmp/../etc/hostname"), "/etc/hostname");
    EXPECT_EQ(whole.filesystemPathForFullPath("/../../etc"), "/etc");
    // Taking off the one-character root also takes the leading slash. Going through a URL puts it
    // back, as the following check shows.
    EXPECT_EQ(whole.fullPathForFileSystemPath("/etc/hostname"), "etc/hostname");
    EXPECT_EQ(whole.URLforFilesystemPath("/etc/hostname")->fullPath(), "/etc/hostname");
}

TEST_F(LocalFilesystemTest, EntriesDescribeWithoutLookingAtTheDisk)
{
    // The second argument alone decides between file and directory; neither /docs nor the text
    // file below is created. A directory's fullPath gains a trailing slash.
    const Value rootEntry = fileSystem->makeEntryForPath("/", true);
    EXPECT_EQ(rootEntry["name"], "/");
    EXPECT_EQ(rootEntry["fullPath"], "/");
    EXPECT_EQ(rootEntry["isDirectory"], true);
    EXPECT_EQ(rootEntry["isFile"], false);
    EXPECT_EQ(rootEntry["filesystemName"], "persistent");
    EXPECT_EQ(rootEntry["nativeURL"], "file://" + root.string() + "/");

    const Value dirEntry = fileSystem->makeEntryForPath("/docs", true);
    EXPECT_EQ(dirEntry["name"], "docs");
    EXPECT_EQ(dirEntry["fullPath"], "/docs/");
    // The query is missing from both the name and the native URL, and the space is escaped in the
    // native URL but left plain in the name.
    const Value fileEntry = fileSystem->makeEntryForPath("/a b.txt?v=2", false);
    EXPECT_EQ(fileEntry["name"], "a b.txt");
    EXPECT_EQ(fileEntry["nativeURL"], "file://" + root.string() + "/a%20b.txt");
}

TEST_F(LocalFilesystemTest, EntriesPassNativeURLsThroughTheTransformer)
{
    // The transformer receives the native URL and its return value replaces that URL in the entry.
    // Here just the last component is carried over, so x.png reappears under a different host.
    fileSystem->setUrlTransformer([](const Url& url) { return *Url::parse("https://cdn.example/" + url.lastPathComponent()); });
    EXPECT_EQ(fileSystem->makeEntryForPath("/x.png", false)["nativeURL"], "https://cdn.example/x.png");
}

TEST_F(LocalFilesystemTest, ParentOfTopLevelFileIsTheRoot)
{
    writeFile(root / "a.txt", "x");
    fs::create_directories(root / "d");
    writeFile(root / "d" / "b.txt", "x");
    auto parent = fileSystem->getParentForURL(url("/a.txt"));
    ASSERT_EQ(parent.status(), TSRCommandStatus_OK);
    // The root reached as a parent has an empty name, unlike the entry made directly for /, whose
    // name is / as well.
    EXPECT_EQ((*parent.message())["fullPath"], "/");
    EXPECT_EQ((*parent.message())["name"], "");
    auto nested = fileSystem->getParentForURL(url("/d/b.txt"));
    EXPECT_EQ((*nested.message())["fullPath"], "/d/");
    // The root is its own parent, so walking upwards ends in a fixed point and not in an error.
    auto ofRoot = fileSystem->getParentForURL(url(""));
    EXPECT_EQ((*ofRoot.message())["fullPath"], "/");
    // Unlike making an entry, this looks at the disk: nope does not exist, so the lookup fails.
    auto missing = fileSystem->getParentForURL(url("/nope/x"));
    EXPECT_EQ(missing.status(), TSRCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(code(missing), NOT_FOUND_ERR);
}

// options is handed over as it stands. Value() is a JSON null and Value::object() an empty object;
// neither asks for creation.
struct GetFileCase {
    const char* name;
    const char* path;
    Value options;
    TSRCommandStatus status;
    int code;
};

TEST_F(LocalFilesystemTest, GetFileDecidesByExistenceKindAndOptions)
{
    writeFile(root / "file.txt", "contents");
    fs::create_directories(root / "dir");
    // Each row expects a refusal, so file.txt and dir can serve several rows, and missing.txt is
    // still missing when the second row that uses it runs.
    const GetFileCase cases[] = {
        { "colon in name", "a:b", Value(), TSRCommandStatus_IO_EXCEPTION, ENCODING_ERR },
        { "existing file, exclusive create", "file.txt", { { "create", true }, { "exclusive", true } },
            TSRCommandStatus_IO_EXCEPTION, PATH_EXISTS_ERR },
        { "existing directory asked as file", "dir", Value(), TSRCommandStatus_IO_EXCEPTION, TYPE_MISMATCH_ERR },
        { "existing file asked as directory", "file.txt", { { "getDir", 1 } }, TSRCommandStatus_IO_EXCEPTION,
            TYPE_MISMATCH_ERR },
        { "missing without create", "missing.txt", Value::object(), TSRCommandStatus_IO_EXCEPTION, NOT_FOUND_ERR },
        { "create given as text counts as false", "missing.txt", { { "create", "true" } }, TSRCommandStatus_IO_EXCEPTION,
            NOT_FOUND_ERR },
        { "directory without its parent", "no/such/dir", { { "create", true }, { "getDir", 1 } },
            TSRCommandStatus_IO_EXCEPTION, ABORT_ERR },
        { "climbing above the root", "../../x", { { "create", true } }, TSRCommandStatus_IO_EXCEPTION, ENCODING_ERR },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = fileSystem->getFileForURL(url(""), std::string(c.path), c.options);
        EXPECT_EQ(result.status(), c.status);
        EXPECT_EQ(code(result), c.code);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "x"));
    EXPECT_EQ(fileSystem->getFileForURL(url(""), std::nullopt, Value()).status(), TSRCommandStatus_IO_EXCEPTION);
}

TEST_F(LocalFilesystemTest, GetFileFindsAndCreates)
{
    writeFile(root / "file.txt", "contents");
    // create without exclusive accepts a file that is already there. The contents are compared
    // afterwards because creating must not truncate an existing file.
    auto existing = fileSystem->getFileForURL(url(""), std::string("file.txt"), { { "create", true } });
    ASSERT_EQ(existing.status(), TSRCommandStatus_OK);
    EXPECT_EQ((*existing.message())["fullPath"], "/file.txt");
    EXPECT_EQ(readFile(root / "file.txt"), "contents");

    auto created = fileSystem->getFileForURL(url(""), std::string("new.txt"), { { "create", true } });
    ASSERT_EQ(created.status(), TSRCommandStatus_OK);
    EXPECT_TRUE(fs::is_regular_file(root / "new.txt"));
    EXPECT_EQ(fs::file_size(root / "new.txt"), 0u);

    // getDir is given as the number 1, while create is a real boolean; the table above shows that
    // create given as text counts as false.
    auto directory = fileSystem->getFileForURL(url(""), std::string("sub"), { { "create", true }, { "getDir", 1 } });
    ASSERT_EQ(directory.status(), TSRCommandStatus_OK);
    EXPECT_TRUE(fs::is_directory(root / "sub"));
    EXPECT_EQ((*directory.message())["fullPath"], "/sub/");
    EXPECT_EQ((*directory.message())["isDirectory"], true);

    // Inside the root, ".." is resolved: sub/../x lands at /x.
    auto resolved = fileSystem->getFileForURL(url("/sub"), std::string("../x.txt"), { { "create", true } });
    ASSERT_EQ(resolved.status(), TSRCommandStatus_OK);
    EXPECT_EQ((*resolved.message())["fullPath"], "/x.txt");
    EXPECT_TRUE(fs::exists(root / "x.txt"));
}

TEST_F(LocalFilesystemTest, RemoveAndRemoveRecursively)
{
    fs::create_directories(root / "full" / "inner");
    writeFile(root / "full" / "inner" / "f", "x");
    fs::create_directories(root / "empty");
    writeFile(root / "f.txt", "x");

    // Plain removal refuses a directory that still holds something and leaves it in place, while
    // an empty directory or a file is removed.
    auto notEmpty = fileSystem->removeFileAtURL(url("/full"));
    EXPECT_EQ(code(notEmpty), INVALID_MODIFICATION_ERR);
    EXPECT_TRUE(fs::exists(root / "full"));
    EXPECT_EQ(fileSystem->removeFileAtURL(url("/empty")).status(), TSRCommandStatus_OK);
    EXPECT_EQ(fileSystem->removeFileAtURL(url("/f.txt")).status(), TSRCommandStatus_OK);
    EXPECT_FALSE(fs::exists(root / "f.txt"));
    EXPECT_EQ(code(fileSystem->removeFileAtURL(url("/f.txt"))), NOT_FOUND_ERR);

    // Capturing starts after the refused removals above. The one line expected below therefore
    // belongs to the second recursive removal, and the successful one before it has to log
    // nothing.
    LogCapture log;
    EXPECT_EQ(fileSystem->recursiveRemoveFileAtURL(url("/full")).status(), TSRCommandStatus_OK);
    EXPECT_FALSE(fs::exists(root / "full"));
    auto missing = fileSystem->recursiveRemoveFileAtURL(url("/full"));
    EXPECT_EQ(code(missing), NOT_FOUND_ERR);
    ASSERT_EQ(log.lines().size(), 1u);
    // The prefix names the path on disk, not the full path from the URL. The reason after the
    // colon is left open.
    EXPECT_TRUE(log.lines()[0].starts_with("error removing filesystem entry at " + (root / "full").string() + ": "));
}

TEST_F(LocalFilesystemTest, ReadEntriesListsWithKinds)
{
    fs::create_directories(root / "d" / "sub");
    writeFile(root / "d" / "a.txt", "x");
    auto result = fileSystem->readEntriesAtURL(url("/d"));
    ASSERT_EQ(result.status(), TSRCommandStatus_OK);
    // The order in which a directory lists its contents is unspecified, so entries are looked up
    // by name. Two keys also show that . and .. are not among them.
    std::map<std::string, Value> byName;
    for (const auto& entry : *result.message())
        byName[entry["name"]] = entry;
    ASSERT_EQ(byName.size(), 2u);
    EXPECT_EQ(byName["sub"]["fullPath"], "/d/sub/");
    EXPECT_EQ(byName["sub"]["isDirectory"], true);
    EXPECT_EQ(byName["a.txt"]["fullPath"], "/d/a.txt");
    EXPECT_EQ(byName["a.txt"]["isFile"], true);

    fs::create_directories(root / "empty");
    // An empty directory answers an empty array, not null, so the result can be iterated without a
    // special case.
    EXPECT_EQ(*fileSystem->readEntriesAtURL(url("/empty")).message(), Value::array());
    // Asking for the entries of a plain file gives the same code as asking for those of a missing
    // directory.
    EXPECT_EQ(code(fileSystem->readEntriesAtURL(url("/d/a.txt"))), NOT_FOUND_ERR);
    EXPECT_EQ(code(fileSystem->readEntriesAtURL(url("/none"))), NOT_FOUND_ERR);
}

TEST_F(LocalFilesystemTest, ReadsSlices)
{
    writeFile(root / "abc.txt", "abcdefg");
    writeFile(root / "empty.txt", "");
    fs::create_directories(root / "dir");
    // end is exclusive: 2 to 5 of abcdefg takes bytes 2, 3 and 4, which are cde. An end of -1
    // reads to the end of the file, and 100 is cut to its 7 bytes. An error of 0 marks a
    // successful read, even of an empty slice.
    struct Case {
        const char* path;
        std::int64_t start, end;
        std::optional<std::string> bytes;
        int error;
    };
    const Case cases[] = {
        { "/abc.txt", 2, 5, "cde", 0 },
        { "/abc.txt", 2, -1, "cdefg", 0 },
        { "/abc.txt", 0, 100, "abcdefg", 0 },
        { "/abc.txt", 5, 2, "", 0 },       // an end before the start: empty slice
        { "/abc.txt", 50, -1, "", 0 },     // a start past the end
        { "/abc.txt", -3, 2, "ab", 0 },    // a negative start reads from the beginning
        { "/empty.txt", 0, -1, "", 0 },
        { "/missing.txt", 0, -1, std::nullopt, NOT_FOUND_ERR },
        { "/dir", 0, -1, std::nullopt, NOT_READABLE_ERR },
        { "/../abc.txt", 0, -1, std::nullopt, NOT_FOUND_ERR },
    };
    for (const auto& c : cases) {
        // Several rows use the same path, so the range is added to the trace to tell them apart.
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.start) + ".." + std::to_string(c.end));
        auto result = read(c.path, c.start, c.end);
        EXPECT_EQ(result.bytes, c.bytes);
        EXPECT_EQ(result.error, c.error);
    }
    EXPECT_EQ(read("/abc.txt", 0, -1).mimeType, "text/plain");
    writeFile(root / "blob.unknownext", "x");
    EXPECT_EQ(read("/blob.unknownext", 0, -1).mimeType, "*/*");
}

TEST_F(LocalFilesystemTest, MimeTypesForReadingAndMetadata)
{
    EXPECT_EQ(TSRLocalFilesystem::getMimeTypeFromPath(std::string("/a/b.png")), "image/png");
    // The extension is matched without regard to case.
    EXPECT_EQ(TSRLocalFilesystem::getMimeTypeFromPath(std::string("/a/B.JPG")), "image/jpeg");
    EXPECT_EQ(TSRLocalFilesystem::getMimeTypeFromPath(std::string("/a/b.css")), "text/css");
    // This function judges the text of the path and leaves the fallback to its caller, so an
    // unknown extension gives no type at all.
    EXPECT_EQ(TSRLocalFilesystem::getMimeTypeFromPath(std::string("/a/b.noext-known")), std::nullopt);
    EXPECT_EQ(TSRLocalFilesystem::getMimeTypeFromPath(std::nullopt), std::nullopt);
    writeFile(root / "data.weird", "x");
    EXPECT_EQ(TSRLocalFilesystem::mimeTypeForFileAtPath((root / "data.weird").string()), "application/octet-stream");
    // The extension is a known one, but this lookup also needs the file to exist, so the answer is
    // absent and not image/png.
    EXPECT_EQ(TSRLocalFilesystem::mimeTypeForFileAtPath((root / "gone.png").string()), std::nullopt);
}

TEST_F(LocalFilesystemTest, MetadataOfFilesAndDirectories)
{
    writeFile(root / "note.txt", "hello");
    fs::create_directories(root / "d");
    TSRPluginResult file;
    fileSystem->getFileMetadataForURL(url("/note.txt"), [&](TSRPluginResult r) { file = r; });
    // ASSERT_EQ leaves the test on failure, so the message is not dereferenced below unless the
    // call succeeded.
    ASSERT_EQ(file.status(), TSRCommandStatus_OK);
    EXPECT_EQ((*file.message())["size"], 5);
    EXPECT_EQ((*file.message())["name"], "note.txt");
    EXPECT_EQ((*file.message())["type"], "text/plain");
    EXPECT_EQ((*file.message())["fullPath"], "/note.txt");
    // The date is a number of milliseconds since the epoch. It is compared with a tolerance of one
    // minute because the file's time stamp and the clock are read at different moments.
    const double modified = (*file.message())["lastModifiedDate"].get<double>();
    const double now = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count());
    EXPECT_NEAR(modified, now, 60'000);

    TSRPluginResult directory;
    fileSystem->getFileMetadataForURL(url("/d"), [&](TSRPluginResult r) { directory = r; });
    // A directory reports 0 and not the size the system keeps for the directory itself.
    EXPECT_EQ((*directory.message())["size"], 0);

    LogCapture log;
    TSRPluginResult missing;
    fileSystem->getFileMetadataForURL(url("/none"), [&](TSRPluginResult r) { missing = r; });
    // The status is the general error here, while lookups such as getParentForURL report a missing
    // path as an IO exception with the same code. Both parts of the answer matter.
    EXPECT_EQ(missing.status(), TSRCommandStatus_ERROR);
    EXPECT_EQ(code(missing), NOT_FOUND_ERR);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("error getting metadata: "));
}

// An absent before means the file is missing at the start, and an absent after means it still has
// to be missing at the end. message is the number of bytes written, and its JSON type counts too:
// empty data answers 0.0, not 0.
struct WriteCase {
    const char* name;
    std::optional<std::string> before;
    std::string data;
    std::uint64_t position;
    std::optional<std::string> after;
    Value message;
};

TEST_F(LocalFilesystemTest, WriteAtPositionTruncatesThenWrites)
{
    const std::string ten = "0123456789";
    // The file is first brought to the length given by position, then the data follows. Ten bytes
    // cut at 3 leave 012, and ab makes 012ab. Position 12 is two past the end, so two zero bytes
    // come before hello. On a missing file the position has no effect: 7 gives plain hello without
    // padding.
    const WriteCase cases[] = {
        { "shorter at 0", ten, "hello", 0, "hello", 5 },
        { "past the end", ten, "hello", 12, ten + std::string(2, '\0') + "hello", 5 },
        { "into the middle", ten, "ab", 3, "012ab", 2 },
        { "at the end", ten, "ab", 10, ten + "ab", 2 },
        { "missing file", std::nullopt, "hello", 7, "hello", 5 },
        { "empty data still truncates", ten, "", 4, "0123", 0.0 },
        { "empty data on a missing file creates nothing", std::nullopt, "", 0, std::nullopt, 0.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = root / "w.bin";
        // The rows share one target, so a leftover from the row before would spoil the
        // missing-file rows. The last row creates nothing, which is why the directory is expected
        // to be empty after the loop.
        fs::remove(target);
        if (c.before)
            writeFile(target, *c.before);
        auto result = fileSystem->writeAtPosition(url("/w.bin"), reinterpret_cast<const std::uint8_t*>(c.data.data()),
            c.data.size(), c.position);
        EXPECT_EQ(result.status(), TSRCommandStatus_OK);
        EXPECT_EQ(*result.message(), c.message);
        // JSON comparison treats 0 and 0.0 as equal, so the kind of number has to be checked
        // separately.
        EXPECT_EQ(result.message()->is_number_float(), c.message.is_number_float());
        if (c.after)
            EXPECT_EQ(readFile(target), *c.after);
        else
            EXPECT_FALSE(fs::exists(target));
    }
    // Nothing but the target is left in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 0);
}

TEST_F(LocalFilesystemTest, WritesKeepPermissionsAndWriteThroughLinks)
{
    writeFile(root / "target.txt", "old contents");
    // Group read without access for others differs from the usual mode of a new file, so a write
    // that put a fresh file in place without carrying the mode over would normally show.
    fs::permissions(root / "target.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string data = "new";
    fileSystem->writeAtPosition(url("/target.txt"), reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), 0);
    EXPECT_EQ(readFile(root / "target.txt"), "new");
    // The mask keeps the nine read, write and execute bits and leaves out the set-id and sticky
    // bits.
    EXPECT_EQ(fs::status(root / "target.txt").permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // Writing through the link has to leave it a link. If it were replaced by a regular file,
    // target.txt would still hold new and both checks below would fail.
    fs::create_symlink(root / "target.txt", root / "link.txt");
    fileSystem->writeAtPosition(url("/link.txt"), reinterpret_cast<const std::uint8_t*>("linked"), 6, 0);
    EXPECT_TRUE(fs::is_symlink(root / "link.txt"));
    EXPECT_EQ(readFile(root / "target.txt"), "linked");
}

TEST_F(LocalFilesystemTest, WriteFailuresAnswerErrors)
{
    fs::create_directories(root / "dir");
    auto intoDirectory = fileSystem->writeAtPosition(url("/dir"), reinterpret_cast<const std::uint8_t*>("x"), 1, 0);
    EXPECT_EQ(intoDirectory.status(), TSRCommandStatus_ERROR);
    EXPECT_EQ(code(intoDirectory), INVALID_MODIFICATION_ERR);
    // Missing parent directories are not created by a write; the answer is the same code as for a
    // directory used as the target.
    auto noParent = fileSystem->writeAtPosition(url("/no/such/f"), reinterpret_cast<const std::uint8_t*>("x"), 1, 0);
    EXPECT_EQ(code(noParent), INVALID_MODIFICATION_ERR);
    // A path that leaves the root is reported as not found, and the check on disk shows that no
    // file was created beside the root.
    auto outside = fileSystem->writeAtPosition(url("/../escape"), reinterpret_cast<const std::uint8_t*>("x"), 1, 0);
    EXPECT_EQ(outside.status(), TSRCommandStatus_ERROR);
    EXPECT_EQ(code(outside), NOT_FOUND_ERR);
    EXPECT_FALSE(fs::exists(dir.path() / "escape"));
}

TEST_F(LocalFilesystemTest, TruncateAndAppend)
{
    writeFile(root / "t.txt", "abcdef");
    auto shorter = fileSystem->truncateFileAtURL(url("/t.txt"), 2);
    EXPECT_EQ(*shorter.message(), 2);
    EXPECT_EQ(readFile(root / "t.txt"), "ab");
    // Growing from 2 to 4 bytes pads with zeros. The expected string is given its length
    // explicitly, because building it from the literal alone would stop at the first zero byte.
    fileSystem->truncateFileAtURL(url("/t.txt"), 4);
    EXPECT_EQ(readFile(root / "t.txt"), std::string("ab\0\0", 4));
    // Truncating does not stretch a missing file into being: the reported length is 0, not the 4
    // that were asked for.
    EXPECT_EQ(*fileSystem->truncateFileAtURL(url("/missing"), 4).message(), 0);

    // With the last argument true the data goes after the existing 4 bytes. The answer counts the
    // 5 bytes written, not the resulting length of 9.
    auto appended = fileSystem->writeToFileAtURL(url("/t.txt"), reinterpret_cast<const std::uint8_t*>("hello"), 5, true);
    EXPECT_EQ(*appended.message(), 5);
    EXPECT_EQ(readFile(root / "t.txt"), std::string("ab\0\0hello", 9));
    // A null pointer is passed together with a length of 0. As with writeAtPosition, writing
    // nothing answers a floating-point number.
    auto empty = fileSystem->writeToFileAtURL(url("/t.txt"), nullptr, 0, true);
    EXPECT_TRUE(empty.message()->is_number_float());
}

TEST_F(LocalFilesystemTest, CopyMoveRulesForDirectories)
{
    // dir-backup shares a prefix with the source but is its sibling, so it is allowed.
    // /x/dir/backup lies beneath the source, and a directory copied there would have to contain
    // itself.
    EXPECT_TRUE(TSRLocalFilesystem::canCopyMoveSrc("/x/dir", "/x/dir-backup"));
    EXPECT_FALSE(TSRLocalFilesystem::canCopyMoveSrc("/x/dir", "/x/dir/backup"));
    EXPECT_TRUE(TSRLocalFilesystem::canCopyMoveSrc("/x/dir", "/y/other"));
}

// newName is joined to destinationDirectory, where an empty string means the root. copy set to
// false asks for a move.
struct CopyCase {
    const char* name;
    const char* source;
    const char* destinationDirectory;
    const char* newName;
    bool copy;
    TSRCommandStatus status;
    int code;
};

TEST_F(LocalFilesystemTest, CopyAndMoveRefusals)
{
    fs::create_directories(root / "dir" / "inner");
    writeFile(root / "dir" / "inner" / "f.txt", "x");
    fs::create_directories(root / "emptydir");
    fs::create_directories(root / "fulldir" / "x");
    writeFile(root / "a.txt", "A");
    writeFile(root / "b.txt", "B");
    // A move may replace a file with a file, or an empty directory with a directory; mixed kinds
    // and a directory with contents are refused. A copy is already refused when the target file
    // exists. The rows share one tree, so a refusal that changed something would disturb the rows
    // after it.
    const CopyCase cases[] = {
        { "destination directory missing", "/a.txt", "/nowhere", "a.txt", true, TSRCommandStatus_IO_EXCEPTION, NOT_FOUND_ERR },
        { "source missing", "/none.txt", "", "c.txt", true, TSRCommandStatus_IO_EXCEPTION, NOT_FOUND_ERR },
        { "onto itself", "/a.txt", "", "a.txt", true, TSRCommandStatus_IO_EXCEPTION, INVALID_MODIFICATION_ERR },
        { "directory onto a file", "/dir", "", "a.txt", false, TSRCommandStatus_IO_EXCEPTION, INVALID_MODIFICATION_ERR },
        { "copy onto an existing file", "/a.txt", "", "b.txt", true, TSRCommandStatus_IO_EXCEPTION, PATH_EXISTS_ERR },
        { "copy a directory into itself", "/dir", "/dir/inner", "copy", true, TSRCommandStatus_IO_EXCEPTION,
            INVALID_MODIFICATION_ERR },
        { "move a file onto an empty directory", "/a.txt", "", "emptydir", false, TSRCommandStatus_IO_EXCEPTION,
            INVALID_MODIFICATION_ERR },
        { "move a directory onto a full one", "/dir", "", "fulldir", false, TSRCommandStatus_IO_EXCEPTION,
            INVALID_MODIFICATION_ERR },
        { "new name climbing above the root", "/a.txt", "", "../../a.txt", true, TSRCommandStatus_IO_EXCEPTION, ENCODING_ERR },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = copyOrMove(c.source, c.destinationDirectory, c.newName, c.copy);
        EXPECT_EQ(result.status(), c.status);
        EXPECT_EQ(code(result), c.code);
    }
    // Checked after the loop, so a refusal that had already overwritten or removed part of the
    // source or target shows up here.
    EXPECT_EQ(readFile(root / "a.txt"), "A");
    EXPECT_EQ(readFile(root / "b.txt"), "B");
    EXPECT_TRUE(fs::exists(root / "dir" / "inner" / "f.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "a.txt"));
}

TEST_F(LocalFilesystemTest, CopyAndMoveSucceed)
{
    fs::create_directories(root / "dir" / "inner");
    writeFile(root / "dir" / "inner" / "f.txt", "deep");
    fs::create_directories(root / "emptydir");
    writeFile(root / "a.txt", "A");
    writeFile(root / "b.txt", "B");

    // The steps build on one another: dir is copied before it is moved away, and the last copy
    // reads b.txt as the move in between left it.
    auto copied = copyOrMove("/dir", "", "dir-copy", true);
    ASSERT_EQ(copied.status(), TSRCommandStatus_OK);
    EXPECT_EQ((*copied.message())["fullPath"], "/dir-copy/");
    EXPECT_EQ((*copied.message())["isDirectory"], true);
    EXPECT_EQ(readFile(root / "dir-copy" / "inner" / "f.txt"), "deep");

    // The same target would be refused for a copy; a move replaces it, so b.txt ends up holding A.
    auto movedOver = copyOrMove("/a.txt", "", "b.txt", false);
    ASSERT_EQ(movedOver.status(), TSRCommandStatus_OK);
    EXPECT_EQ((*movedOver.message())["fullPath"], "/b.txt");
    EXPECT_FALSE(fs::exists(root / "a.txt"));
    EXPECT_EQ(readFile(root / "b.txt"), "A");

    // The moved directory takes the place of the empty one, so its contents appear at
    // emptydir/inner and not at emptydir/dir/inner.
    auto dirOntoEmpty = copyOrMove("/dir", "", "emptydir", false);
    ASSERT_EQ(dirOntoEmpty.status(), TSRCommandStatus_OK);
    EXPECT_EQ(readFile(root / "emptydir" / "inner" / "f.txt"), "deep");
    EXPECT_FALSE(fs::exists(root / "dir"));

    auto copyFile = copyOrMove("/b.txt", "/emptydir", "c.txt", true);
    ASSERT_EQ(copyFile.status(), TSRCommandStatus_OK);
    EXPECT_EQ((*copyFile.message())["fullPath"], "/emptydir/c.txt");
    EXPECT_EQ(readFile(root / "emptydir" / "c.txt"), "A");
    EXPECT_EQ(readFile(root / "b.txt"), "A");
}

TEST_F(LocalFilesystemTest, MoveAcrossFileSystemsOnDifferentDevices)
{
    // /dev/shm is a memory file system on its own device here; a rename into it fails
    // with EXDEV and the move goes by copy and removal.
    if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "no /dev/shm on this machine";
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer; the
    // string's own storage serves as one.
    std::string pattern = "/dev/shm/tsr-file-XXXXXX";
    const fs::path shm = ::mkdtemp(pattern.data());
    struct stat a {}, b {};
    ::stat(root.c_str(), &a);
    ::stat(shm.c_str(), &b);
    // On a shared device the rename would simply succeed and the copy-and-remove route would not
    // be tried. This directory lies outside the fixture's temporary one, so it is removed by hand
    // before skipping.
    if (a.st_dev == b.st_dev) {
        fs::remove_all(shm);
        GTEST_SKIP() << "/dev/shm is on the same device as the temporary directory";
    }
    auto memory = std::make_shared<TSRLocalFilesystem>("temporary", shm.string());
    fs::create_directories(root / "tree" / "sub");
    writeFile(root / "tree" / "sub" / "f", "moved");
    TSRPluginResult answer;
    // The call is made on the destination file system and receives the source as an argument; each
    // URL carries the name of the file system it belongs to.
    memory->copyFileToURL(TSRFilesystemURL::fileSystemURLWithString("tsrfile://localhost/temporary/"), "tree", *fileSystem,
        url("/tree"), false, [&](TSRPluginResult r) { answer = r; });
    EXPECT_EQ(answer.status(), TSRCommandStatus_OK);
    EXPECT_EQ(readFile(shm / "tree" / "sub" / "f"), "moved");
    // A move across devices is complete only when the source tree is gone too, nested directory
    // included.
    EXPECT_FALSE(fs::exists(root / "tree"));
    fs::remove_all(shm);
}

TEST_F(LocalFilesystemTest, SetMetadataHonoursOnlyTheBackupKey)
{
    writeFile(root / "f", "x");
    // An object without the key and a key holding text are both refused, where the number 1 below
    // is accepted.
    EXPECT_EQ(fileSystem->setMetadataForURL(url("/f"), Value::object()).status(), TSRCommandStatus_ERROR);
    EXPECT_EQ(fileSystem->setMetadataForURL(url("/f"), { { "com.apple.MobileBackup", "yes" } }).status(),
        TSRCommandStatus_ERROR);
    auto result = fileSystem->setMetadataForURL(url("/f"), { { "com.apple.MobileBackup", 1 } });
    // User extended attributes depend on the file system that holds the temporary directory, so an
    // error at this point skips the test and does not fail it.
    if (result.status() == TSRCommandStatus_ERROR)
        GTEST_SKIP() << "this file system keeps no user extended attributes";
    EXPECT_EQ(result.status(), TSRCommandStatus_OK);
    EXPECT_FALSE(result.message().has_value());
    char value[16] = {};
    // getxattr returns the length of the value without adding a terminator, or -1 on failure,
    // which the check turns into an empty string. The number 1 is stored as the text false.
    const auto size = ::getxattr((root / "f").c_str(), "user.xdg.robots.backup", value, sizeof value);
    EXPECT_EQ(std::string(value, size > 0 ? static_cast<std::size_t>(size) : 0), "false");
}

} // namespace
