// Symbolic links that another program placed inside a file system's root: every action
// through one that leads out of the root is refused and leaves the outside alone, links that
// stay inside keep working, and the file system of the whole disk follows every link.
#include "FileTestSupport.h"

#include "core/TSRSchemeTask.h"
#include "plugins/file/TSRFilesystemURLProtocol.h"

#include <sys/xattr.h>

using namespace tsr;
using namespace tsr::testing;
namespace fs = std::filesystem;

namespace {

// What the "tsrfile" scheme answered.
class StatusSchemeTask final : public TSRSchemeTask {
public:
    explicit StatusSchemeTask(const std::string& url) : m_url(*Url::parse(url)) { }
    const Url& requestURL() const override { return m_url; }
    std::optional<std::string> requestHeader(const std::string&) const override { return std::nullopt; }
    void didReceiveResponse(int statusCode, const std::string&, const std::map<std::string, std::string>&,
        std::optional<std::uint64_t>) override
    {
        status = statusCode;
    }
    void didReceiveData(const std::uint8_t* data, std::size_t size) override { body.append(reinterpret_cast<const char*>(data), size); }
    void didFinish() override { finished = true; }
    void didFailWithError(const std::string&) override { finished = true; }
    bool isStopped() const override { return false; }

    int status = 0;
    std::string body;
    bool finished = false;

private:
    Url m_url;
};

// Documents (the persistent root) holds:
//   album/photo.txt             a file of its own
//   inside -> album             a link that stays inside
//   out -> <outside>            a folder link that leads out (absolute)
//   out-relative -> ../../../outside    the same, relative
//   secret -> <outside>/secret.txt      a file link that leads out
//   dangling -> ../../../outside/new.txt  a link out to nothing yet
// and <base>/outside holds secret.txt and folder/inner.txt.
class SymbolicLinkTest : public FileHostFixture {
protected:
    void SetUp() override
    {
        FileHostFixture::SetUp();
        ASSERT_TRUE(plugin());
        outside = fs::canonical(base) / "outside";
        writeFile(outside / "secret.txt", "secret");
        writeFile(outside / "folder" / "inner.txt", "inner");
        const fs::path docs = fs::canonical(documents());
        writeFile(docs / "album" / "photo.txt", "photo");
        fs::create_directory_symlink("album", docs / "inside");
        fs::create_directory_symlink(outside, docs / "out");
        fs::create_directory_symlink("../../../outside", docs / "out-relative");
        fs::create_symlink(outside / "secret.txt", docs / "secret");
        fs::create_symlink("../../../outside/new.txt", docs / "dangling");
        ASSERT_EQ(readFile(docs / "out-relative" / "secret.txt"), "secret");
    }

    static std::string persistent(const std::string& fullPath) { return "tsrfile://localhost/persistent" + fullPath; }

    // Every file and its contents below the outside folder, to see that nothing changed.
    std::map<std::string, std::string> outsideContents() const
    {
        std::map<std::string, std::string> contents;
        for (const auto& entry : fs::recursive_directory_iterator(outside))
            contents[fs::relative(entry.path(), outside).string()] = entry.is_regular_file() ? readFile(entry.path()) : "<dir>";
        return contents;
    }

    fs::path outside;
};

TEST_F(SymbolicLinkTest, EveryActionThroughALinkOutOfTheRootIsRefused)
{
    const auto before = outsideContents();
    struct Case {
        const char* action;
        Value arguments;
        TSRCommandStatus status;
    };
    const Case cases[] = {
        { "readAsText", { persistent("/secret"), "UTF-8", 0, -1 }, TSRCommandStatus_IO_EXCEPTION },
        { "readAsText", { persistent("/out/secret.txt"), "UTF-8", 0, -1 }, TSRCommandStatus_IO_EXCEPTION },
        { "readAsArrayBuffer", { persistent("/out-relative/secret.txt"), 0, -1 }, TSRCommandStatus_IO_EXCEPTION },
        { "readAsDataURL", { persistent("/out/folder/inner.txt"), 0, -1 }, TSRCommandStatus_IO_EXCEPTION },
        { "write", { persistent("/secret"), "overwritten", 0 }, TSRCommandStatus_ERROR },
        { "write", { persistent("/out/secret.txt"), "overwritten", 3 }, TSRCommandStatus_ERROR },
        { "write", { persistent("/out/planted.txt"), "planted", 0 }, TSRCommandStatus_ERROR },
        { "write", { persistent("/dangling"), "created", 0 }, TSRCommandStatus_ERROR },
        { "write", { persistent("/secret"), "appended", -1 }, TSRCommandStatus_ERROR },
        { "getFile", { persistent("/"), "out/secret.txt", Value::object() }, TSRCommandStatus_IO_EXCEPTION },
        { "getFile", { persistent("/"), "out/planted.txt", { { "create", true } } }, TSRCommandStatus_IO_EXCEPTION },
        { "getFile", { persistent("/"), "dangling", { { "create", true } } }, TSRCommandStatus_IO_EXCEPTION },
        { "getDirectory", { persistent("/"), "out/made", { { "create", true } } }, TSRCommandStatus_IO_EXCEPTION },
        { "getParent", { persistent("/out/folder/inner.txt") }, TSRCommandStatus_IO_EXCEPTION },
        { "getFileMetadata", { persistent("/secret") }, TSRCommandStatus_ERROR },
        { "readEntries", { persistent("/out") }, TSRCommandStatus_IO_EXCEPTION },
        { "remove", { persistent("/out/secret.txt") }, TSRCommandStatus_IO_EXCEPTION },
        { "removeRecursively", { persistent("/out/folder") }, TSRCommandStatus_IO_EXCEPTION },
        { "copyTo", { persistent("/out/secret.txt"), persistent("/album"), "stolen.txt" }, TSRCommandStatus_IO_EXCEPTION },
        { "copyTo", { persistent("/secret"), persistent("/album"), "stolen.txt" }, TSRCommandStatus_OK },
        { "copyTo", { persistent("/album/photo.txt"), persistent("/out"), "planted.txt" }, TSRCommandStatus_IO_EXCEPTION },
        { "moveTo", { persistent("/out/secret.txt"), persistent("/album"), "taken.txt" }, TSRCommandStatus_IO_EXCEPTION },
        { "moveTo", { persistent("/album/photo.txt"), persistent("/out-relative/folder"), "planted.txt" },
            TSRCommandStatus_IO_EXCEPTION },
        { "resolveLocalFileSystemURI", { persistent("/out/secret.txt") }, TSRCommandStatus_IO_EXCEPTION },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.arguments.dump());
        const auto answer = call(c.action, c.arguments);
        EXPECT_EQ(answer.status, c.status);
        // Copying the link copies the link, never the file it leads to.
        if (c.status != TSRCommandStatus_OK)
            EXPECT_EQ(answer.message, ENCODING_ERR);
    }
    EXPECT_TRUE(fs::is_symlink(documents() / "album" / "stolen.txt"));
    EXPECT_EQ(call("readAsText", { persistent("/album/stolen.txt"), "UTF-8", 0, -1 }).message, ENCODING_ERR);

    // Changing the metadata or truncating through the link changes nothing outside.
    EXPECT_EQ(call("setMetadata", { persistent("/secret"), { { "com.apple.MobileBackup", 1 } } }).status,
        TSRCommandStatus_ERROR);
    EXPECT_EQ(::getxattr((outside / "secret.txt").c_str(), "user.xdg.robots.backup", nullptr, 0), -1);
    auto truncated = call("truncate", { persistent("/secret"), 1 });
    EXPECT_EQ(truncated.status, TSRCommandStatus_OK);
    EXPECT_EQ(truncated.message, 0);

    // The "tsrfile" scheme shows nothing through them either.
    for (const char* url : { "/secret", "/out/secret.txt" }) {
        auto task = std::make_shared<StatusSchemeTask>(persistent(url));
        TSRFilesystemURLProtocol::startLoading(task);
        testDispatcher().runUntil([&] { return task->finished; }, std::chrono::seconds(10));
        EXPECT_EQ(task->status, 404) << url;
        EXPECT_EQ(task->body, "") << url;
    }

    EXPECT_EQ(outsideContents(), before);
    EXPECT_TRUE(fs::exists(documents() / "album" / "photo.txt"));

    // Removing a link removes the link, not what it leads to.
    EXPECT_EQ(call("removeRecursively", { persistent("/out") }).status, TSRCommandStatus_OK);
    EXPECT_EQ(call("remove", { persistent("/secret") }).status, TSRCommandStatus_OK);
    EXPECT_FALSE(fs::exists(fs::symlink_status(documents() / "out")));
    EXPECT_EQ(outsideContents(), before);
}

TEST_F(SymbolicLinkTest, LinksThatStayInsideKeepWorking)
{
    auto read = call("readAsText", { persistent("/inside/photo.txt"), "UTF-8", 0, -1 });
    EXPECT_EQ(read.status, TSRCommandStatus_OK);
    EXPECT_EQ(read.message, "photo");
    EXPECT_EQ(call("write", { persistent("/inside/new.txt"), "new", 0 }).message, 3);
    EXPECT_EQ(readFile(documents() / "album" / "new.txt"), "new");
    auto entries = call("readEntries", { persistent("/") });
    std::map<std::string, bool> kinds;
    for (const auto& entry : entries.message)
        kinds[entry["name"]] = entry["isDirectory"];
    // A link is described by what it leads to while that is inside; links that lead out
    // are listed, as nothing to enter.
    EXPECT_TRUE(kinds["inside"]);
    EXPECT_FALSE(kinds["out"]);
    // The six items of the fixture and the plugin's own "NoCloud".
    EXPECT_EQ(kinds.size(), 7u) << entries.message.dump();
    EXPECT_EQ(call("getFileMetadata", { persistent("/inside/new.txt") }).message["size"], 3);
    auto copied = call("copyTo", { persistent("/inside"), persistent("/"), "album-copy" });
    EXPECT_EQ(copied.status, TSRCommandStatus_OK);
    // A directory cannot be copied into itself through a link to it either.
    auto intoItself = call("copyTo", { persistent("/album"), persistent("/inside"), "again" });
    EXPECT_EQ(intoItself.message, INVALID_MODIFICATION_ERR);

    // The whole disk follows every link: its root is "/" and nothing is above it.
    auto whole = call("readAsText",
        { "tsrfile://localhost/root" + (fs::canonical(documents()) / "out" / "secret.txt").string(), "UTF-8", 0, -1 });
    EXPECT_EQ(whole.status, TSRCommandStatus_OK);
    EXPECT_EQ(whole.message, "secret");
}

} // namespace
