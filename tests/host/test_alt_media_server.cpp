/*
 * Drives a media server over the loopback interface with hand-written HTTP requests and checks the
 * status, body and headers that come back. The fixture starts a server on the www folder and cuts
 * the token out of its base URL; the get and request helpers then build requests around that token
 * and the server's port. Tests of refused requests bypass the helpers and send raw text, because
 * the helpers can only produce well-formed requests with the right Host. The remaining tests cover
 * byte ranges, switching the folder on a running server, destruction with a connection still open,
 * and the script offered to pages.
 */
#include "AssetFolders.h"
#include "ByteRangeCases.h"
#include "LoopbackExchange.h"

#include "host/alt-engine/LUXAssetHandler.h"
#include "host/alt-engine/LUXMediaServer.h"
#include "platform/PlatformWebView.h"

#include <chrono>
#include <regex>
#include <unistd.h>

namespace tsr::testing {
namespace {

// Each test gets its own server, so one that destroys the server or switches its folder cannot
// affect the next.
class MediaServerTest : public AssetFoldersTest {
protected:
    void SetUp() override
    {
        server = LUXMediaServer::start("lumen://localhost", www());
        ASSERT_TRUE(server);
        // The cut starts at the last slash and keeps it, so token + "/media/tone.wav" is a
        // complete request target with no further separator.
        token = server->baseURL().substr(server->baseURL().rfind('/'));
    }

    // The Host value the server accepts: the numeric loopback address with the port. Requests with
    // another name or none are expected to get 403.
    std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }

    LoopbackResponse request(const std::string& method, const std::string& target, const std::string& headers = {})
    {
        // Extra headers must each end in their own CRLF. The final CRLF is the empty line that
        // closes the header block, so a missing one would leave the request unfinished.
        return loopbackExchange(server->port(), method + " " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + headers + "\r\n");
    }
    LoopbackResponse get(const std::string& path, const std::string& headers = {}) { return request("GET", token + path, headers); }

    std::unique_ptr<LUXMediaServer> server;
    // "/<token>".
    std::string token;
};

TEST_F(MediaServerTest, ServesTheFilesTheAssetHandlerWouldServe)
{
    // An absolute path with its leading slash, which is why the case below appends it directly to
    // the "/_app_file_" prefix.
    const std::string native = (files.path() / "native" / "x.mp3").string();
    struct Case {
        std::string path;
        int status;
        std::string body;
    };
    // Query strings are ignored and percent escapes are decoded before the lookup: "t%6Fne" finds
    // tone.wav. The literal space in the last path breaks the request line itself, hence 400 and
    // not 404.
    const std::vector<Case> cases {
        { "/media/tone.wav", 200, "0123456789" },
        { "/media/tone.wav?v=1", 200, "0123456789" },
        { "/media/t%6Fne.wav", 200, "0123456789" },
        { "/_app_file_" + native, 200, "NATIVE" },
        { "/media/missing.wav", 404, "" },
        // Media never need the index fallback: paths without an extension name nothing.
        { "/", 404, "" },
        { "/route", 404, "" },
        { "/dir.d", 404, "" },
        // Nothing outside the served folder, however the ".." is written.
        { "/../secret.wav", 404, "" },
        { "/media/../../secret.wav", 404, "" },
        { "/%2e%2e/secret.wav", 404, "" },
        { "/%2e%2e%2fsecret.wav", 404, "" },
        { "/media/..%2F..%2Fsecret.wav", 404, "" },
        { "/media/tone.wav%00.txt", 404, "" },
        { "/media/bad path.wav", 400, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const LoopbackResponse response = get(c.path);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
        // Refusals must state a length too: an empty body is announced as "0", not left without
        // the header.
        EXPECT_EQ(response.header("Content-Length"), std::to_string(c.body.size()));
        EXPECT_EQ(response.header("Connection"), "close");
    }
    const LoopbackResponse tone = get("/media/tone.wav");
    EXPECT_EQ(tone.header("Content-Type"), LUXAssetHandler::getMimeType("wav"));
    EXPECT_EQ(tone.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(tone.header("Cache-Control"), "no-cache");
    // The page origin may read the media with crossorigin set (canvas, audio graphs).
    EXPECT_EQ(tone.header("Access-Control-Allow-Origin"), "lumen://localhost");
}

TEST_F(MediaServerTest, RefusesRequestsWithoutTheTokenOrForAnotherHost)
{
    std::string wrongToken = token;
    // Changes just the last digit, so the wrong token keeps the length and alphabet of a real one
    // and only a comparison of the whole token can reject it.
    wrongToken.back() = wrongToken.back() == '0' ? '1' : '0';
    struct Case {
        std::string text;
        int status;
    };
    // The third case joins token and path without a slash, giving "/<token>media/tone.wav":
    // matching the token as a mere prefix is not enough. The last case sends a header of over
    // 20000 characters to exceed the limit on header size.
    const std::vector<Case> cases {
        { "GET /media/tone.wav HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", 404 },
        { "GET " + wrongToken + "/media/tone.wav HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", 404 },
        { "GET " + token + "media/tone.wav HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", 404 },
        { "GET " + token + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", 404 },
        // A name that resolves to the loopback address is not this server's address.
        { "GET " + token + "/media/tone.wav HTTP/1.1\r\nHost: localhost:" + std::to_string(server->port()) + "\r\n\r\n", 403 },
        { "GET " + token + "/media/tone.wav HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403 },
        { "GET " + token + "/media/tone.wav HTTP/1.1\r\n\r\n", 403 },
        { "POST " + token + "/media/tone.wav HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 0\r\n\r\n", 405 },
        { "DELETE " + token + "/media/tone.wav HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", 405 },
        { "hello\r\n\r\n", 400 },
        { "GET " + token + "/media/tone.wav HTTP/1.1\r\nno colon here\r\n\r\n", 400 },
        { "GET " + token + "/media/tone.wav HTTP/1.1\r\nHost: " + host() + "\r\nX: " + std::string(20000, 'x') + "\r\n\r\n",
            431 },
    };
    for (const auto& c : cases) {
        // Cut to 80 characters so that a failure in the oversized case does not print the whole
        // header.
        SCOPED_TRACE(c.text.substr(0, 80));
        const LoopbackResponse response = loopbackExchange(server->port(), c.text);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, "");
    }
    EXPECT_EQ(request("POST", token + "/media/tone.wav").header("Allow"), "GET, HEAD");
}

TEST_F(MediaServerTest, AnswersByteRangesAndHead)
{
    // The shared cases assume a ten-byte file, which tone.wav is.
    for (const auto& c : tenByteRangeCases()) {
        SCOPED_TRACE(c.range);
        const LoopbackResponse response = get("/media/tone.wav", "Range: " + c.range + "\r\n");
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
        EXPECT_EQ(response.header("Content-Range"), c.contentRange);
        // The length is that of the part sent, not of the whole file.
        EXPECT_EQ(response.header("Content-Length"), std::to_string(c.body.size()));
    }
    // Several ranges get the whole file.
    const LoopbackResponse several = get("/media/tone.wav", "Range: bytes=0-1,4-5\r\n");
    EXPECT_EQ(several.status, 200);
    EXPECT_EQ(several.body, "0123456789");

    const LoopbackResponse head = request("HEAD", token + "/media/tone.wav");
    EXPECT_EQ(head.status, 200);
    // HEAD announces the length GET would send, here 10, while the body stays empty.
    EXPECT_EQ(head.header("Content-Length"), "10");
    EXPECT_EQ(head.body, "");

    // A file larger than one piece goes out whole and in order, from any offset.
    std::string large(300 * 1024, '\0');
    // Steps of 7 through the alphabet repeat every 26 bytes, so index / 251 shifts the pattern by
    // one letter now and then to make misplaced pieces show. Index 1 gives 'h'; index 251 gives
    // (1757 + 1) % 26 = 16, 'q', where the plain step would give 'p'.
    for (std::size_t index = 0; index < large.size(); ++index)
        large[index] = static_cast<char>('a' + (index * 7 + index / 251) % 26);
    // Written while the server is already running, so the file has to be found at request time.
    files.write("www/media/large.mp4", large);
    EXPECT_EQ(get("/media/large.mp4").body, large);
    const LoopbackResponse middle = get("/media/large.mp4", "Range: bytes=70000-250000\r\n");
    EXPECT_EQ(middle.status, 206);
    // Both ends of a range are inclusive: 250000 - 70000 + 1 = 180001 bytes.
    EXPECT_EQ(middle.body, large.substr(70000, 180001));
}

TEST_F(MediaServerTest, FollowsASnapshotSwitch)
{
    EXPECT_EQ(get("/media/tone.wav").body, "0123456789");
    // Port and token stay as they were, so the same URL now yields the file of the other folder.
    server->setAssetPath(other());
    EXPECT_EQ(get("/media/tone.wav").body, "other");
}

TEST_F(MediaServerTest, EachServerHasItsOwnTokenAndStopsListeningWhenDestroyed)
{
    EXPECT_TRUE(std::regex_match(server->baseURL(), std::regex(R"(http://127\.0\.0\.1:\d+/[0-9a-f]{32})")))
        << server->baseURL();
    auto second = LUXMediaServer::start("lumen://localhost", std::nullopt);
    ASSERT_TRUE(second);
    EXPECT_NE(second->baseURL(), server->baseURL());
    // Without a base folder only native files are served.
    const LoopbackResponse none = loopbackExchange(second->port(),
        "GET " + second->baseURL().substr(second->baseURL().rfind('/')) + "/media/tone.wav HTTP/1.1\r\nHost: 127.0.0.1:"
            + std::to_string(second->port()) + "\r\n\r\n");
    EXPECT_EQ(none.status, 404);

    // A peer that connects and says nothing does not hold up destruction.
    const std::uint16_t port = server->port();
    // This connection stays open without sending a byte, leaving the server with a request that
    // never arrives.
    const int silent = loopbackConnect(port);
    ASSERT_GE(silent, 0);
    const auto before = std::chrono::steady_clock::now();
    server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    // A negative result means the connection was refused: the port is no longer listened on.
    EXPECT_LT(loopbackConnect(port), 0);
    // Closed only now, so the peer was still connected throughout the destruction.
    close(silent);
}

TEST_F(MediaServerTest, PageScriptRunsInEveryFrameWithItsAddressesQuoted)
{
    const PlatformUserScript script = server->pageScript();
    EXPECT_TRUE(script.atDocumentStart);
    EXPECT_FALSE(script.mainFrameOnly);
    EXPECT_NE(script.source.find("var server = \"" + server->baseURL() + "\";"), std::string::npos);

    // An origin built from preferences cannot break out of its string.
    auto odd = LUXMediaServer::start("lumen://a'b\"c", std::nullopt);
    ASSERT_TRUE(odd);
    // Only the double quote needs a backslash, because the script's string is delimited by double
    // quotes; the apostrophe passes unchanged.
    EXPECT_NE(odd->pageScript().source.find(R"(var origin = "lumen://a'b\"c";)"), std::string::npos);
}

} // namespace
} // namespace tsr::testing
