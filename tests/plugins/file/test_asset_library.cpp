/*
 * Checks the photo library at three levels: the class that turns picture paths into asset URLs and
 * back, the read-only file system built on it, and the plugin's actions as a page calls them. The
 * first two share a small picture folder with one file outside it, while the last uses the fake
 * host's pictures directory. Throughout, a missing asset and an unreadable library must give
 * different errors, and no operation may change the library.
 */
#include "FileTestSupport.h"

#include "base/LogCapture.h"
#include "plugins/file/PhotoLibrary.h"
#include "plugins/file/TSRAssetLibraryFilesystem.h"
#include "plugins/file/TSRLocalFilesystem.h"

#include <sys/stat.h>

using namespace tsr;
using namespace tsr::testing;
namespace fs = std::filesystem;

namespace {

// The folder holds a picture at the top, one in a subfolder whose name needs escaping, and a text
// file that must not count as a picture. The file beside the folder is the target for attempts to
// get out.
class PhotoLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pictures = dir.path() / "Pictures";
        writeFile(pictures / "beach.jpg", std::string(300, 'J'));
        writeFile(pictures / "Holidays" / "snow & ice.png", "PNGBYTES");
        writeFile(pictures / "notes.txt", "not a picture");
        writeFile(dir.path() / "outside.jpg", "outside");
    }

    // Builds a new object for each call, so URLs that agree between calls cannot come from
    // something remembered in one object.
    PhotoLibrary library() const { return PhotoLibrary(pictures); }

    TemporaryDirectory dir;
    fs::path pictures;
};

TEST_F(PhotoLibraryTest, AssetURLsAreStableAndResolveBack)
{
    auto url = library().assetURLForPath(pictures / "Holidays" / "snow & ice.png");
    ASSERT_TRUE(url);
    // The id is the path relative to the library, with the slash as %2F, the space as %20 and the
    // ampersand as %26. A bare ampersand would end the id early and start another query parameter.
    EXPECT_EQ(*url, "assets-library://asset/asset.PNG?id=Holidays%2Fsnow%20%26%20ice.png&ext=PNG");
    EXPECT_EQ(library().assetURLForPath(pictures / "Holidays" / "snow & ice.png"), url);
    auto lookup = library().lookUp(*Url::parse(*url));
    EXPECT_EQ(lookup.status, PhotoLibrary::Status::Found);
    // The lookup answers the canonical path, which can differ from the fixture's if the temporary
    // directory is reached through a link.
    EXPECT_EQ(lookup.path, fs::canonical(pictures / "Holidays" / "snow & ice.png"));
    EXPECT_EQ(library().assetURLForPath(dir.path() / "outside.jpg"), std::nullopt);
}

TEST_F(PhotoLibraryTest, LookUpRefusesWhatIsNotInTheLibrary)
{
    // This link lies inside the library but leads out of it, so a check of the id's text alone
    // would let it through.
    fs::create_symlink(dir.path() / "outside.jpg", pictures / "link.jpg");
    // In order: no such file, a climb out with "..", an absolute path, the link, no id, another
    // host, and a folder instead of a file.
    const char* urls[] = {
        "assets-library://asset/asset.JPG?id=missing.jpg&ext=JPG",
        "assets-library://asset/asset.JPG?id=..%2Foutside.jpg&ext=JPG",
        "assets-library://asset/asset.JPG?id=%2Fetc%2Fpasswd&ext=JPG",
        "assets-library://asset/asset.JPG?id=link.jpg&ext=JPG",
        "assets-library://asset/asset.JPG?ext=JPG",
        "assets-library://other/asset.JPG?id=beach.jpg&ext=JPG",
        "assets-library://asset/asset.JPG?id=Holidays&ext=JPG",
    };
    for (const char* text : urls) {
        SCOPED_TRACE(text);
        EXPECT_EQ(library().lookUp(*Url::parse(text)).status, PhotoLibrary::Status::NotFound);
    }
}

// If the library folder itself cannot be read, the status differs from that of a missing picture
// and comes with an error text.
TEST_F(PhotoLibraryTest, AMissingOrClosedLibraryIsUnreadable)
{
    PhotoLibrary missing(dir.path() / "NoPictures");
    auto lookup = missing.lookUp(*Url::parse("assets-library://asset/asset.JPG?id=beach.jpg&ext=JPG"));
    EXPECT_EQ(lookup.status, PhotoLibrary::Status::Unreadable);
    EXPECT_FALSE(lookup.error.empty());
}

TEST_F(PhotoLibraryTest, ListsPicturesAndVideosNewestFirst)
{
    // The files were written moments apart, so one is set back a day to make the order certain:
    // the PNG comes first and beach.jpg second. The text file is left out, hence two assets.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(pictures / "beach.jpg", old);
    auto assets = library().assets();
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(assets[0].mimeType, "image/png");
    EXPECT_EQ(assets[1].url, "assets-library://asset/asset.JPG?id=beach.jpg&ext=JPG");
    EXPECT_EQ(assets[1].size, 300u);
}

class AssetFilesystemTest : public PhotoLibraryTest {
protected:
    void SetUp() override
    {
        // The base must run first, as library() needs the pictures path that it sets.
        PhotoLibraryTest::SetUp();
        assets = std::make_shared<TSRAssetLibraryFilesystem>("assets-library", library());
    }
    static TSRFilesystemURL beach()
    {
        return TSRFilesystemURL::fileSystemURLWithString("assets-library://asset/asset.JPG?id=beach.jpg&ext=JPG");
    }
    std::shared_ptr<TSRAssetLibraryFilesystem> assets;
};

TEST_F(AssetFilesystemTest, ReadsSlicesWithTheAssetsType)
{
    struct Case {
        std::int64_t start, end;
        std::size_t length;
    };
    // The end is exclusive, and -1 means the end of the file: from 250, the 300-byte picture has
    // 50 bytes left. An end before the start also reads to the end, so 10 to 5 gives 290 bytes.
    for (const Case c : { Case { 0, 100, 100 }, Case { 0, -1, 300 }, Case { 250, -1, 50 }, Case { 10, 5, 290 } }) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        auto contents = assets->readFileAtURL(beach(), c.start, c.end);
        ASSERT_TRUE(contents);
        EXPECT_EQ(contents->data.size(), c.length);
        EXPECT_EQ(contents->mimeType, "image/jpeg");
    }
    // The same asset through its "tsrfile" form.
    auto contents = assets->readFileAtURL(
        TSRFilesystemURL::fileSystemURLWithString("tsrfile://localhost/assets-library/asset/asset.JPG?id=beach.jpg&ext=JPG"), 0, 10);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->data.size(), 10u);
}

// A missing picture is NOT_FOUND_ERR; a library that cannot be read is SECURITY_ERR and leaves one
// error line in the log. Metadata for the latter carries a text instead of a numeric code.
TEST_F(AssetFilesystemTest, MissingAndUnreadableAssets)
{
    auto missing
        = assets->readFileAtURL(TSRFilesystemURL::fileSystemURLWithString("assets-library://asset/asset.JPG?id=none.jpg&ext=JPG"), 0, -1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, NOT_FOUND_ERR);

    TSRAssetLibraryFilesystem closed("assets-library", PhotoLibrary(dir.path() / "NoPictures"));
    LogCapture log;
    auto unreadable = closed.readFileAtURL(beach(), 0, -1);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().code, SECURITY_ERR);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("Error: "));

    TSRPluginResult metadata;
    // The result is read straight after the call, so the callback has to run before the method
    // returns.
    closed.getFileMetadataForURL(beach(), [&](TSRPluginResult r) { metadata = r; });
    EXPECT_EQ(metadata.status(), TSRCommandStatus_IO_EXCEPTION);
    EXPECT_TRUE(metadata.message()->is_string());
}

TEST_F(AssetFilesystemTest, MetadataAndEntries)
{
    TSRPluginResult metadata;
    assets->getFileMetadataForURL(beach(), [&](TSRPluginResult r) { metadata = r; });
    ASSERT_EQ(metadata.status(), TSRCommandStatus_OK);
    EXPECT_EQ((*metadata.message())["size"], 300);
    EXPECT_EQ((*metadata.message())["name"], "beach.jpg");
    EXPECT_EQ((*metadata.message())["type"], "image/jpeg");
    // The full path includes the URL's host and query, since the query holds the id that tells
    // assets apart. The file system path checked at the end of this test has neither.
    EXPECT_EQ((*metadata.message())["fullPath"], "/asset/asset.JPG?id=beach.jpg&ext=JPG");

    TSRPluginResult missing;
    assets->getFileMetadataForURL(TSRFilesystemURL::fileSystemURLWithString("assets-library://asset/asset.JPG?id=x&ext=JPG"),
        [&](TSRPluginResult r) { missing = r; });
    EXPECT_EQ(missing.status(), TSRCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(*missing.message(), NOT_FOUND_ERR);

    // Any asset URL resolves to an entry, whether or not the asset exists.
    auto entry = assets->entryForLocalURI(TSRFilesystemURL::fileSystemURLWithString("assets-library://asset/asset.JPG?id=x&ext=JPG"));
    EXPECT_EQ(entry.status(), TSRCommandStatus_OK);
    EXPECT_EQ((*entry.message())["nativeURL"], "assets-library://asset/asset.JPG?id=x&ext=JPG");
    EXPECT_EQ((*entry.message())["filesystemName"], "assets-library");
    EXPECT_EQ((*entry.message())["isFile"], true);
    EXPECT_EQ(assets->filesystemPathForURL(beach()), "/asset.JPG");
}

TEST_F(AssetFilesystemTest, ChangesAreRefused)
{
    // Reduces a result to its status number and message, with a null value where there is no
    // message. Below, status 5 comes with a text and status 6 with an error number, while setting
    // metadata gives 9 and no message.
    auto code = [](const TSRPluginResult& r) { return std::make_pair(static_cast<int>(r.status()), r.message().value_or(Value())); };
    EXPECT_EQ(code(assets->getFileForURL(beach(), std::string("x"), Value())),
        std::make_pair(5, Value("getFile not supported for assets-library URLs.")));
    EXPECT_EQ(code(assets->getParentForURL(beach())), std::make_pair(6, Value(4)));
    EXPECT_EQ(code(assets->setMetadataForURL(beach(), Value::object())), std::make_pair(9, Value()));
    EXPECT_EQ(code(assets->removeFileAtURL(beach())), std::make_pair(6, Value(9)));
    EXPECT_EQ(code(assets->recursiveRemoveFileAtURL(beach())),
        std::make_pair(5, Value("removeRecursively not supported for assets-library URLs.")));
    EXPECT_EQ(code(assets->readEntriesAtURL(beach())), std::make_pair(5, Value("readEntries not supported for assets-library URLs.")));
    EXPECT_EQ(code(assets->truncateFileAtURL(beach(), 0)), std::make_pair(6, Value(6)));
    EXPECT_EQ(code(assets->writeAtPosition(beach(), reinterpret_cast<const std::uint8_t*>("x"), 1, 0)), std::make_pair(6, Value(6)));
    TSRPluginResult copied;
    assets->copyFileToURL(beach(), "x", *assets, beach(), true, [&](TSRPluginResult r) { copied = r; });
    EXPECT_EQ(code(copied), std::make_pair(6, Value(9)));
    // The picture still has its 300 bytes after all the refused calls.
    EXPECT_EQ(readFile(pictures / "beach.jpg"), std::string(300, 'J'));
}

TEST_F(AssetFilesystemTest, CopyFromTheLibraryIntoALocalFileSystem)
{
    fs::create_directories(dir.path() / "local");
    TSRLocalFilesystem local("persistent", (dir.path() / "local").string());
    // The first round copies and the second moves, under different names so that neither result
    // can stand in for the other.
    for (bool copy : { true, false }) {
        TSRPluginResult answer;
        const std::string name = copy ? "copied.jpg" : "moved.jpg";
        local.copyFileToURL(TSRFilesystemURL::fileSystemURLWithString("tsrfile://localhost/persistent/"), name, *assets, beach(),
            copy, [&](TSRPluginResult r) { answer = r; });
        ASSERT_EQ(answer.status(), TSRCommandStatus_OK);
        EXPECT_EQ((*answer.message())["fullPath"], "/" + name);
        EXPECT_EQ((*answer.message())["isFile"], true);
        EXPECT_EQ(readFile(dir.path() / "local" / name), std::string(300, 'J'));
    }
    // A move out of the library copies: the library is never changed.
    EXPECT_TRUE(fs::exists(pictures / "beach.jpg"));
}

// The library through the page's actions.
class AssetActionsTest : public FileHostFixture {};

TEST_F(AssetActionsTest, ReadAsDataURLAndResolve)
{
    writeFile(base / "pictures" / "photo.jpg", "JPEGDATA");
    ASSERT_TRUE(plugin());
    const std::string url = "assets-library://asset/asset.JPG?id=photo.jpg&ext=JPG";
    auto dataURL = call("readAsDataURL", { url, 0, -1 });
    EXPECT_EQ(dataURL.status, TSRCommandStatus_OK);
    // The 8 bytes of JPEGDATA become 12 base64 characters, the last of them padding.
    EXPECT_EQ(dataURL.message, "data:image/jpeg;base64,SlBFR0RBVEE=");
    // Resolving succeeds for an asset that does not exist; asking for its metadata is what reports
    // it missing.
    auto resolved = call("resolveLocalFileSystemURI", { "assets-library://asset/asset.JPG?id=nothing&ext=JPG" });
    EXPECT_EQ(resolved.status, TSRCommandStatus_OK);
    auto metadata = call("getFileMetadata", { "assets-library://asset/asset.JPG?id=nothing&ext=JPG" });
    EXPECT_EQ(metadata.status, TSRCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(metadata.message, NOT_FOUND_ERR);
    auto removed = call("remove", { url });
    EXPECT_EQ(removed.message, INVALID_MODIFICATION_ERR);
    auto removedRecursively = call("removeRecursively", { url });
    EXPECT_EQ(removedRecursively.status, TSRCommandStatus_MALFORMED_URL_EXCEPTION);
    auto written = call("write", { url, "x", 0 });
    EXPECT_EQ(written.message, NO_MODIFICATION_ALLOWED_ERR);
    auto copied = call("copyTo", { url, "tsrfile://localhost/persistent/", "copy.jpg" });
    EXPECT_EQ(copied.status, TSRCommandStatus_OK);
    // The persistent file system's root is the Documents folder, so the copy is looked for there.
    EXPECT_EQ(readFile(documents() / "copy.jpg"), "JPEGDATA");
}

TEST_F(AssetActionsTest, UnreadableLibraryAnswersSecurityError)
{
    ::setenv("XDG_PICTURES_DIR", (base / "no-such-pictures").c_str(), 1);
    // The pictures variable is changed before this first request for the plugin, so the test
    // relies on the folder not being looked up any earlier than that.
    ASSERT_TRUE(plugin());
    LogCapture log;
    auto read = call("readAsArrayBuffer", { "assets-library://asset/asset.JPG?id=photo.jpg&ext=JPG", 0, -1 });
    EXPECT_EQ(read.status, TSRCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(read.message, SECURITY_ERR);
}

} // namespace
