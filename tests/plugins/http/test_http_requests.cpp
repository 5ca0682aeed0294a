// The data requests against a real HTTP server on loopback: every action, the serialisers
// on the wire, redirects, headers, charsets, status errors, timeouts and abort.
#include "HttpPluginHarness.h"
#include "LoopbackServer.h"
#include "RawCaptureServer.h"
#include "TestPki.h"

#include "base/Base64.h"
#include "base/LogCapture.h"
#include "base/Url.h"
#include "core/TSRPluginResult.h"
#include "plugins/http/HttpRequestSerializer.h"
#include "plugins/http/NetworkActivityIndicator.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tsr;
using namespace tsr::testing;
using namespace std::chrono_literals;

namespace {

// GoogleTest makes a new fixture object for each test, so request ids can start over and the
// server's request count begins at zero every time. Tests send a request through the harness and
// judge it by the message the page would get; for /echo that message also tells what the server
// received.
class HttpRequestsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.installStandardRoutes();
        server.start();
    }

    // The JSON the /echo route answered with.
    static Value echoed(const PageResult& result) { return Value::parse(result.message["data"].get<std::string>()); }
    static std::string echoedBody(const PageResult& result)
    {
        // The route reports the body as Base64, because JSON text cannot hold arbitrary bytes. If
        // decoding fails, a marker is returned that equals none of the expected bodies, so the
        // comparison fails visibly.
        const auto bytes = base64::decode(echoed(result)["body"].get<std::string>());
        return bytes ? std::string(bytes->begin(), bytes->end()) : "<bad base64>";
    }

    // Declared before the harness and so destroyed after it: the server outlives the client that
    // talks to it.
    LoopbackServer server;
    HttpPluginHarness harness;
};

constexpr int OK = TSRCommandStatus_OK;
constexpr int ERROR = TSRCommandStatus_ERROR;

} // namespace

TEST_F(HttpRequestsTest, EveryMethodReachesTheServer)
{
    struct Case {
        const char* action;
        const char* method;
        bool withData;
    } cases[] = {
        { "get", "GET", false },
        { "delete", "DELETE", false },
        { "options", "OPTIONS", false },
        { "post", "POST", true },
        { "put", "PUT", true },
        { "patch", "PATCH", true },
    };
    int id = 0;
    for (const auto& c : cases) {
        // Requests with data use a longer argument list that also names the body and its
        // serialiser. Only one branch is evaluated, so the ids still run from 1 to 6.
        const auto args = c.withData ? HttpPluginHarness::dataArgs(server.url("/echo"), { { "k", "v" } }, "urlencoded", ++id)
                                     : HttpPluginHarness::getArgs(server.url("/echo"), ++id);
        const auto result = harness.run(c.action, args);
        ASSERT_EQ(result.status, OK) << c.action << " " << result.message.dump();
        EXPECT_EQ(result.message["status"], 200) << c.action;
        EXPECT_EQ(result.message["url"], server.url("/echo")) << c.action;
        EXPECT_EQ(echoed(result)["method"], c.method) << c.action;
        if (c.withData) {
            // The one-entry object in the form serialiser's notation: key "k" and value "v" become
            // k=v.
            EXPECT_EQ(echoedBody(result), "k=v") << c.action;
        }
    }
    EXPECT_EQ(harness.plugin().trackedRequestCount(), 0u);
    EXPECT_EQ(NetworkActivityIndicator::shared().count(), 0);
}

TEST_F(HttpRequestsTest, HeadHasNoDataAndHeadersAreLowerCased)
{
    const auto head = harness.run("head", HttpPluginHarness::getArgs(server.url("/text"), 1));
    ASSERT_EQ(head.status, OK) << head.message.dump();
    EXPECT_EQ(head.message["status"], 200);
    EXPECT_EQ(head.message["url"], server.url("/text"));
    EXPECT_FALSE(head.message.contains("data"));
    EXPECT_EQ(head.message["headers"]["content-type"], "text/plain; charset=utf-8");

    const auto get = harness.run("get", HttpPluginHarness::getArgs(server.url("/headers"), 2));
    ASSERT_EQ(get.status, OK);
    EXPECT_EQ(get.message["headers"]["x-mixed-case"], "Value");
    // The route sends two Set-Cookie fields; fields of the same name are joined with a comma and a
    // space into one string.
    EXPECT_EQ(get.message["headers"]["set-cookie"], "a=1, b=2");
    // Key lookup is case-sensitive, so this shows that the original spelling is not kept alongside
    // the lower-case one.
    EXPECT_FALSE(get.message["headers"].contains("X-Mixed-Case"));
}

TEST_F(HttpRequestsTest, SerialisersOnTheWire)
{
    // In the form case "a" comes out before "b" although "b" is given first, array items repeat
    // the key with empty brackets, and the brackets are escaped too: b with 1 and 2 becomes
    // b%5B%5D=1&b%5B%5D=2. A space turns into %20 and not into a plus sign.
    struct Case {
        const char* name;
        Value data;
        const char* serializer;
        Value headers;
        std::string body;
        std::string contentType;
    } cases[] = {
        { "form with nesting", { { "b", { 1, 2 } }, { "a", { { "x", "y z" } } } }, "urlencoded", Value::object(),
            "a%5Bx%5D=y%20z&b%5B%5D=1&b%5B%5D=2", "application/x-www-form-urlencoded" },
        { "json", { { "n", 1 }, { "s", "\xC3\xA9" } }, "json", Value::object(), "{\"n\":1,\"s\":\"\xC3\xA9\"}", "application/json" },
        { "utf8", { { "text", "gr\xC3\xBC\xC3\x9F" } }, "utf8", Value::object(), "gr\xC3\xBC\xC3\x9F", "text/plain; charset=utf-8" },
        { "utf8 with the page's type", { { "text", "x" } }, "utf8", { { "Content-Type", "text/csv" } }, "x", "text/csv" },
        { "raw", makeBytes({ 0, 1, 254, 255 }), "raw", Value::object(), std::string("\0\1\xFE\xFF", 4), "application/octet-stream" },
    };
    int id = 100;
    for (const auto& c : cases) {
        Value data = c.data;
        // A page cannot pass raw bytes as an argument, so they are wrapped the way it would send
        // them: the bytes 0, 1, 254, 255 travel as the Base64 text AAH+/w==.
        if (data.is_binary())
            data = Value { { "TSRType", "ArrayBuffer" }, { "data", base64::encode(c.data.get_binary()) } };
        const auto result = harness.run("post", HttpPluginHarness::dataArgs(server.url("/echo"), data, c.serializer, ++id, c.headers));
        ASSERT_EQ(result.status, OK) << c.name << " " << result.message.dump();
        EXPECT_EQ(echoedBody(result), c.body) << c.name;
        EXPECT_EQ(echoed(result)["headers"]["content-type"], c.contentType) << c.name;
    }
}

TEST_F(HttpRequestsTest, RawArrayBufferArgumentIsDecodedByTheBridge)
{
    // The page sends bytes as an array-buffer object in argument 1; the bridge turns it into
    // bytes before the plugin sees it.
    Value args = HttpPluginHarness::dataArgs(server.url("/echo"), Value { { "TSRType", "ArrayBuffer" }, { "data", "AAEC" } }, "raw", 1);
    const auto result = harness.run("put", args);
    ASSERT_EQ(result.status, OK);
    // AAEC is Base64 for the bytes 0, 1 and 2. The expected string needs its explicit length,
    // since it starts with a zero byte.
    EXPECT_EQ(echoedBody(result), std::string("\0\1\2", 3));
}

TEST_F(HttpRequestsTest, MultipartFromThePage)
{
    // The framing of the parts has to be compared byte for byte, which takes the request as it
    // came over the wire and not one that a server has already parsed.
    RawCaptureServer capture;
    // Four arrays run in parallel, and index i of each describes part i. A null file name or type
    // leaves that attribute or line out of the part: the first part has neither, the second has
    // both.
    const Value data = {
        { "buffers", { base64::encode(std::string("plain value")), base64::encode(std::string("\x89PNG")) } },
        { "fileNames", { nullptr, "pic.png" } },
        { "names", { "field", "picture" } },
        { "types", { nullptr, "image/png" } },
    };
    const auto result = harness.run("post", HttpPluginHarness::dataArgs(capture.url("/form"), data, "multipart", 1));
    ASSERT_EQ(result.status, OK) << result.message.dump();
    ASSERT_EQ(capture.requests().size(), 1u);
    const std::string wire = capture.requests()[0];
    const auto typeField = wire.find("Content-Type: multipart/form-data; boundary=Boundary+");
    ASSERT_NE(typeField, std::string::npos) << wire;
    // The search starts at the content type line, so the first equals sign found is the one after
    // "boundary"; the value runs from there to the end of the line.
    const auto boundaryStart = wire.find('=', typeField) + 1;
    const std::string boundary = wire.substr(boundaryStart, wire.find("\r\n", boundaryStart) - boundaryStart);
    // "Boundary+" accounts for 9 of the characters, which leaves 16 for the part that follows it.
    EXPECT_EQ(boundary.size(), 25u) << boundary;
    // Each part opens with two dashes and the boundary, and the last boundary is followed by two
    // more dashes. The expected text uses the boundary read from the header, so it also proves
    // that header and body agree.
    const std::string expected = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nplain value\r\n--"
        + boundary + "\r\nContent-Disposition: form-data; name=\"picture\"; filename=\"pic.png\"\r\nContent-Type: image/png\r\n\r\n\x89PNG\r\n--"
        + boundary + "--\r\n";
    // The first blank line ends the header section; blank lines inside the parts come later.
    const auto bodyStart = wire.find("\r\n\r\n") + 4;
    EXPECT_EQ(wire.substr(bodyStart), expected);
    EXPECT_NE(wire.find("Content-Length: " + std::to_string(expected.size()) + "\r\n"), std::string::npos) << wire;
    // libcurl adds an Expect header of its own to some requests with a body and then holds the
    // body back for the server's go-ahead; it must not appear here.
    EXPECT_EQ(wire.find("Expect:"), std::string::npos) << wire;
}

TEST_F(HttpRequestsTest, WireFormOfEmptyBodiesAndEmptyHeaders)
{
    RawCaptureServer capture;
    // The three requests run one after the other, so their order in the capture is fixed and they
    // can be checked by index.
    ASSERT_EQ(harness.run("options", HttpPluginHarness::getArgs(capture.url("/o"), 1)).status, OK);
    ASSERT_EQ(harness.run("get", HttpPluginHarness::getArgs(capture.url("/g"), 2, { { "X-Empty", "" } })).status, OK);
    ASSERT_EQ(harness.run("post", HttpPluginHarness::dataArgs(capture.url("/p"), nullptr, "json", 3)).status, OK);
    const auto requests = capture.requests();
    ASSERT_EQ(requests.size(), 3u);
    // OPTIONS without parameters: form type and an empty body.
    EXPECT_EQ(requests[0].rfind("OPTIONS /o HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("Content-Length: 0\r\n"), std::string::npos) << requests[0];
    // libcurl takes a header line with nothing after the colon as an order to drop that header, so
    // an empty value needs separate handling to reach the wire at all.
    EXPECT_NE(requests[1].find("\r\nX-Empty:"), std::string::npos) << requests[1];
    // JSON without data: no body and no type.
    EXPECT_EQ(requests[2].rfind("POST /p HTTP/1.1\r\n", 0), 0u) << requests[2];
    EXPECT_EQ(requests[2].find("Content-Type"), std::string::npos) << requests[2];
    // Even without a body, a POST states its length, so the server does not have to guess whether
    // one follows.
    EXPECT_NE(requests[2].find("Content-Length: 0\r\n"), std::string::npos) << requests[2];
}

TEST_F(HttpRequestsTest, DataTheSerialiserCannotEncodeIsAnException)
{
    // Each row breaks one rule of its serialiser. The uneven multipart row, for instance, has one
    // buffer but no file name entry, and in the last row "@@" is not Base64.
    struct Case {
        const char* name;
        Value data;
        const char* serializer;
    } cases[] = {
        { "json with a bare string", "text", "json" },
        { "utf8 text that is a number", { { "text", 3 } }, "utf8" },
        { "raw that is not bytes", { { "a", 1 } }, "raw" },
        { "form that is an array", Value::array({ 1 }), "urlencoded" },
        { "multipart with uneven arrays", { { "buffers", { "" } }, { "fileNames", Value::array() }, { "names", { "a" } }, { "types", { "t" } } }, "multipart" },
        { "multipart with bad Base64", { { "buffers", { "@@" } }, { "fileNames", { nullptr } }, { "names", { "a" } }, { "types", { nullptr } } }, "multipart" },
    };
    int id = 0;
    for (const auto& c : cases) {
        const auto result = harness.run("post", HttpPluginHarness::dataArgs(server.url("/echo"), c.data, c.serializer, ++id));
        EXPECT_EQ(result.status, ERROR) << c.name;
        EXPECT_EQ(result.message["status"], -1) << c.name;
        // A request that could not be built reports an object under "error", while failures of the
        // transfer itself report a text; a page can tell the two apart although both may carry the
        // status -1.
        EXPECT_TRUE(result.message["error"].is_object()) << c.name << " " << result.message.dump();
    }
    // The failure comes before anything is sent, so the server must not have seen any of these
    // requests.
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(NetworkActivityIndicator::shared().count(), 0);
}

TEST_F(HttpRequestsTest, DefaultHeadersAndPageOverrides)
{
    const auto plain = harness.run("get", HttpPluginHarness::getArgs(server.url("/echo"), 1));
    ASSERT_EQ(plain.status, OK);
    // The value is copied out on purpose: echoed() returns a temporary, and a reference into it
    // would dangle after this statement.
    const auto headers = echoed(plain)["headers"];
    EXPECT_TRUE(headers.contains("accept-language"));
    EXPECT_NE(headers["accept-language"].get<std::string>().find(";q=1"), std::string::npos);
    const std::string agent = headers["user-agent"];
    EXPECT_NE(agent.find("; Scale/"), std::string::npos) << agent;
    EXPECT_FALSE(headers.contains("cookie"));

    // The lower-case name must replace the default agent instead of adding a second one, the
    // number must arrive as the text "42", and a cookie that the page sets itself must pass
    // through.
    const Value mine = { { "user-agent", "Mine/1" }, { "X-Number", 42 }, { "Cookie", "session=abc" } };
    const auto overridden = harness.run("get", HttpPluginHarness::getArgs(server.url("/echo"), 2, mine));
    ASSERT_EQ(overridden.status, OK);
    const auto sent = echoed(overridden)["headers"];
    EXPECT_EQ(sent["user-agent"], "Mine/1");
    EXPECT_EQ(sent["x-number"], "42");
    EXPECT_EQ(sent["cookie"], "session=abc");
}

TEST_F(HttpRequestsTest, CookiesAreNeitherStoredNorSent)
{
    server.server().Get("/set-cookie", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Set-Cookie", "token=secret; Path=/");
        response.set_content("ok", "text/plain");
    });
    const auto first = harness.run("get", HttpPluginHarness::getArgs(server.url("/set-cookie"), 1));
    ASSERT_EQ(first.status, OK);
    // The page still sees the header in the response; only the automatic handling of cookies is
    // switched off.
    EXPECT_EQ(first.message["headers"]["set-cookie"], "token=secret; Path=/");
    // The cookie was set for the path "/" on the same server, so a client that stored cookies
    // would send it with this request.
    const auto second = harness.run("get", HttpPluginHarness::getArgs(server.url("/echo"), 2));
    ASSERT_EQ(second.status, OK);
    EXPECT_FALSE(echoed(second)["headers"].contains("cookie"));
}

TEST_F(HttpRequestsTest, RedirectsFollowedAndNot)
{
    const auto followed = harness.run("get", HttpPluginHarness::getArgs(server.url("/redirect"), 1));
    ASSERT_EQ(followed.status, OK);
    EXPECT_EQ(followed.message["status"], 200);
    // The URL in the result is the one that finally answered, not the one that was asked for.
    EXPECT_EQ(followed.message["url"], server.url("/text"));
    EXPECT_EQ(followed.message["data"], "hello");

    // The last argument turns following off. The 302 then is the final response, and since it is
    // not a success status it arrives as an error, with its own body as the error text.
    const auto stopped = harness.run("get", HttpPluginHarness::getArgs(server.url("/redirect"), 2, Value::object(), "text", 10, false));
    ASSERT_EQ(stopped.status, ERROR);
    EXPECT_EQ(stopped.message["status"], 302);
    EXPECT_EQ(stopped.message["headers"]["location"], "/text");
    EXPECT_EQ(stopped.message["url"], server.url("/redirect"));
    EXPECT_EQ(stopped.message["error"], "moved");
}

TEST_F(HttpRequestsTest, AFailedLaterHopIsTheResultNotTheRedirectBeforeIt)
{
    auto& pki = TestPki::shared();
    // A second server, over HTTPS with a self-signed certificate, gives the redirect a target that
    // the client must refuse to trust.
    LoopbackServer selfSigned(LoopbackServer::Kind::Https, pki.selfSigned.get(), {});
    selfSigned.installStandardRoutes();
    selfSigned.start();
    const std::string untrusted = "The certificate for this server is invalid. You might be connecting to a server that is "
                                  "pretending to be the requested one, which could put your confidential information at risk.";

    // The first hop answers 302; the hop it leads to fails. (An unresolvable host is
    // tried in the offline tests, where no name query can leave the machine.)
    struct Case {
        const char* name;
        std::string target;
        // The limit for this row's request in seconds: the slow target answers after 3000 ms, so
        // 0.5 runs out, while 10 leaves the other rows to fail for their own reasons.
        double timeout;
        int status;
        std::string error;
    } cases[] = {
        { "refused", "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/", 10, -1, "Could not connect to the server." },
        { "timed out", server.url("/slow?ms=3000"), 0.5, -4, "The request timed out." },
        { "bad certificate", selfSigned.url("/text", "localhost"), 10, -2, untrusted },
    };
    int id = 0;
    for (const auto& c : cases) {
        const std::string url = server.redirectTo(c.target);
        const auto result = harness.run("get", HttpPluginHarness::getArgs(url, ++id, Value::object(), "text", c.timeout));
        // The error has to describe the hop that failed; reporting the 302 instead would tell the
        // page about a response that was only a step on the way.
        EXPECT_EQ(result.status, ERROR) << c.name;
        EXPECT_EQ(result.message["status"], c.status) << c.name << " " << result.message.dump();
        EXPECT_EQ(result.message["error"], c.error) << c.name;
        // No response was received from the failing hop, and the 302 before it is not one.
        EXPECT_FALSE(result.message.contains("url")) << c.name << " " << result.message.dump();
        EXPECT_FALSE(result.message.contains("headers")) << c.name << " " << result.message.dump();
    }

    // A later hop that answers is the result: its status, its URL, its headers.
    const auto missing
        = harness.run("get", HttpPluginHarness::getArgs(server.redirectTo(server.url("/status/404")), ++id));
    EXPECT_EQ(missing.status, ERROR);
    EXPECT_EQ(missing.message["status"], 404);
    EXPECT_EQ(missing.message["url"], server.url("/status/404"));
    EXPECT_EQ(missing.message["error"], "status 404 body");
    // The location header came with the redirect, so finding it here would mean that the headers
    // of two hops had been mixed.
    EXPECT_FALSE(missing.message["headers"].contains("location")) << missing.message.dump();
    EXPECT_EQ(NetworkActivityIndicator::shared().count(), 0);
}

TEST_F(HttpRequestsTest, StatusErrorsCarryTheDecodedBody)
{
    const auto text = harness.run("get", HttpPluginHarness::getArgs(server.url("/status/404"), 1));
    ASSERT_EQ(text.status, ERROR);
    EXPECT_EQ(text.message["status"], 404);
    EXPECT_EQ(text.message["error"], "status 404 body");
    EXPECT_FALSE(text.message.contains("data"));

    // The page asked for binary data, but the body of an error response is still delivered as
    // readable text and not as Base64.
    const auto binary = harness.run("get", HttpPluginHarness::getArgs(server.url("/status/500"), 2, Value::object(), "arraybuffer"));
    ASSERT_EQ(binary.status, ERROR);
    EXPECT_EQ(binary.message["status"], 500);
    EXPECT_EQ(binary.message["error"], "status 500 body");

    const auto noContent = harness.run("get", HttpPluginHarness::getArgs(server.url("/nocontent"), 3));
    ASSERT_EQ(noContent.status, OK);
    EXPECT_EQ(noContent.message["status"], 204);
    // Without a body the key is absent altogether, not present with an empty string.
    EXPECT_FALSE(noContent.message.contains("data"));
}

TEST_F(HttpRequestsTest, ResponseCharsetsAndBinary)
{
    // Bodies are given in hex and expected as UTF-8. Without a charset, byte 93 is read as
    // Windows-1252, a left quotation mark, hence E2 80 9C. Byte 8d has no character there, so
    // "8de9" is read as Latin-1 and gives C2 8D C3 A9. A declared charset is binding: ff is never
    // valid in UTF-8, so that row fails instead of falling back.
    struct Case {
        const char* name;
        std::string hex;
        std::string type;
        std::string responseType;
        int status;
        std::string field;
        std::string expected;
    } cases[] = {
        { "utf-8", "c3a9", "text/plain; charset=utf-8", "text", OK, "data", "\xC3\xA9" },
        { "invalid utf-8 labelled utf-8", "ff41", "text/plain; charset=utf-8", "text", ERROR, "error",
            "Could not decode response data due to invalid or unknown charset encoding" },
        { "no charset, windows-1252", "93686993", "text/plain", "json", OK, "data", "\xE2\x80\x9Chi\xE2\x80\x9C" },
        { "no charset, latin-1 fallback", "8de9", "text/plain", "text", OK, "data", "\xC2\x8D\xC3\xA9" },
        { "latin-2", "b1", "text/plain; charset=iso-8859-2", "text", OK, "data", "\xC4\x85" },
        { "binary as Base64", "00ff10", "application/octet-stream", "arraybuffer", OK, "data", "AP8Q" },
    };
    int id = 0;
    for (const auto& c : cases) {
        // The type contains a semicolon, a space and an equals sign, so it has to be escaped to
        // survive as a single query value.
        const std::string url = server.url("/bytes?hex=" + c.hex + "&type=" + percentEscapedQueryComponent(c.type));
        const auto result = harness.run("get", HttpPluginHarness::getArgs(url, ++id, Value::object(), c.responseType));
        EXPECT_EQ(result.status, c.status) << c.name << " " << result.message.dump();
        EXPECT_EQ(result.message[c.field], c.expected) << c.name;
        // This holds for the undecodable row too: the call fails, but the status is still the one
        // the server sent.
        EXPECT_EQ(result.message["status"], 200) << c.name;
    }
}

TEST_F(HttpRequestsTest, ReadTimeoutAppliesAndConnectTimeoutDoesNot)
{
    const auto start = std::chrono::steady_clock::now();
    const auto timedOut = harness.run("get", HttpPluginHarness::getArgs(server.url("/slow?ms=3000"), 1, Value::object(), "text", 0.5));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(timedOut.status, ERROR) << timedOut.message.dump();
    EXPECT_EQ(timedOut.message["status"], -4);
    EXPECT_EQ(timedOut.message["error"], "The request timed out.");
    // The bound lies below the server's 3000 ms delay, so the request must have been cut off and
    // not answered late; it also leaves about two seconds of slack over the 0.5 second limit.
    EXPECT_LT(elapsed, 2500ms);

    // Argument 2 (connect timeout) is tiny, argument 3 (read timeout) is long: the request
    // succeeds.
    Value args = Value::array({ server.url("/slow?ms=600"), Value::object(), 0.05, 5, true, "text", 2 });
    const auto slow = harness.run("get", args);
    EXPECT_EQ(slow.status, OK) << slow.message.dump();
    EXPECT_EQ(slow.message["data"], "slow done");
}

TEST_F(HttpRequestsTest, EveryArgumentLayoutCarriesHeadersTimeoutsAndRedirects)
{
    // Each layout has the page's headers, the connect timeout, the read timeout and the
    // redirect flag at positions of its own.
    const auto downloads = std::filesystem::temp_directory_path() / ("tsr-http-layouts-" + std::to_string(::getpid()));
    using MakeArgs = std::function<Value(const std::string& url, Value headers, double connectTimeout, double readTimeout, bool follow, int id)>;
    // Each entry builds the argument list of one action from the same named values, so that a
    // single loop can run the same five checks on every layout.
    struct Layout {
        const char* action;
        MakeArgs args;
        // A download reports its own text in place of the error body.
        const char* redirectError;
    } layouts[] = {
        { "post", [](const std::string& url, Value headers, double connect, double read, bool follow, int id) {
             return Value::array({ url, { { "a", 1 } }, "json", std::move(headers), connect, read, follow, "text", id });
         }, "moved" },
        { "get", [](const std::string& url, Value headers, double connect, double read, bool follow, int id) {
             return Value::array({ url, std::move(headers), connect, read, follow, "text", id });
         }, "moved" },
        { "uploadFiles", [](const std::string& url, Value headers, double connect, double read, bool follow, int id) {
             // Both arrays are empty: an upload without files is still a request, and the body
             // does not matter for these checks.
             return Value::array({ url, std::move(headers), Value::array(), Value::array(), connect, read, follow, "text", id });
         }, "moved" },
        { "downloadFile", [&downloads](const std::string& url, Value headers, double connect, double read, bool follow, int id) {
             // Each request id gets its own target, because the downloads of one round run at the
             // same time.
             return Value::array({ url, std::move(headers), (downloads / std::to_string(id)).string(), connect, read, follow, id });
         }, "There was an error downloading the file" },
    };
    int id = 0;
    for (const auto& layout : layouts) {
        const std::string name = layout.action;
        const Value probe = { { "X-Probe", name } };
        // All five requests of a layout are started before any result is read, so their delays
        // overlap. The route is told which header and value to expect, so headers taken from the
        // wrong position would not lead to the 200 checked below.
        const auto withHeader = harness.call(name, layout.args(server.url("/expect?header=X-Probe&value=" + name), probe, 10, 10, true, ++id));
        const auto followed = harness.call(name, layout.args(server.url("/redirect"), Value::object(), 10, 10, true, ++id));
        const auto stopped = harness.call(name, layout.args(server.url("/redirect"), Value::object(), 10, 10, false, ++id));
        // Connect 10 and read 0.3 against an answer after 1500 ms must time out; with the two
        // positions swapped, the request would succeed.
        const auto timedOut = harness.call(name, layout.args(server.url("/slow?ms=1500"), Value::object(), 10, 0.3, true, ++id));
        // The reverse case: connect 0.05 and read 10 against an answer after 400 ms must succeed,
        // and would time out if the two were swapped.
        const auto slowButRead = harness.call(name, layout.args(server.url("/slow?ms=400"), Value::object(), 0.05, 10, true, ++id));
        auto result = [&](const std::string& callback) {
            const auto results = harness.waitFor(callback);
            // Taking the first element of an empty list would be undefined, so a missing result is
            // replaced by one whose status matches neither OK nor ERROR; the checks then fail with
            // a readable message.
            return results.empty() ? PageResult { "", -1000, Value("no result before the timeout"), false } : results.front();
        };

        const auto header = result(withHeader);
        EXPECT_EQ(header.status, OK) << name << " " << header.message.dump();
        EXPECT_EQ(header.message["status"], 200) << name;
        const auto redirected = result(followed);
        EXPECT_EQ(redirected.status, OK) << name << " " << redirected.message.dump();
        EXPECT_EQ(redirected.message["url"], server.url("/text")) << name;
        const auto redirect = result(stopped);
        EXPECT_EQ(redirect.status, ERROR) << name;
        EXPECT_EQ(redirect.message["status"], 302) << name;
        EXPECT_EQ(redirect.message["headers"]["location"], "/text") << name;
        EXPECT_EQ(redirect.message["error"], layout.redirectError) << name;
        const auto timeout = result(timedOut);
        EXPECT_EQ(timeout.status, ERROR) << name;
        EXPECT_EQ(timeout.message["status"], -4) << name << " " << timeout.message.dump();
        const auto slow = result(slowButRead);
        EXPECT_EQ(slow.status, OK) << name << " " << slow.message.dump();
        EXPECT_EQ(slow.message["status"], 200) << name;
    }
    EXPECT_EQ(harness.plugin().trackedRequestCount(), 0u);
    EXPECT_EQ(NetworkActivityIndicator::shared().count(), 0);
    std::error_code error;
    std::filesystem::remove_all(downloads, error);
}

TEST_F(HttpRequestsTest, AbortRunningUnknownAndFinished)
{
    const auto unknown = harness.run("abort", Value::array({ 999 }));
    // Aborting an id that is not running is not an error: the call succeeds and says that nothing
    // was aborted.
    EXPECT_EQ(unknown.status, OK);
    EXPECT_EQ(unknown.message, Value({ { "aborted", false } }));

    const auto request = harness.call("get", HttpPluginHarness::getArgs(server.url("/slow?ms=5000"), 7));
    // Waits until the server has seen the request, so the abort meets a transfer in progress and
    // not one that has yet to leave.
    ASSERT_TRUE(httpTestDispatcher().runUntil([&] { return server.requestCount() >= 1; }, 5s));
    const auto abort = harness.run("abort", Value::array({ 7 }));
    EXPECT_EQ(abort.status, OK);
    EXPECT_EQ(abort.message, Value({ { "aborted", true } }));
    // The abort call was answered on its own callback; the aborted request must still complete on
    // its original one, here with -8.
    const auto aborted = harness.waitFor(request, 1, 5s);
    ASSERT_EQ(aborted.size(), 1u);
    EXPECT_EQ(aborted[0].status, ERROR);
    EXPECT_EQ(aborted[0].message["status"], -8);
    EXPECT_EQ(aborted[0].message["error"], "Request was aborted");

    const auto finished = harness.run("get", HttpPluginHarness::getArgs(server.url("/text"), 8));
    ASSERT_EQ(finished.status, OK);
    // The request with id 8 has already delivered its result, so its id must no longer be known
    // and the answer is the same as for one never used.
    EXPECT_EQ(harness.run("abort", Value::array({ 8 })).message, Value({ { "aborted", false } }));
    // A request's result is delivered once, however the abort raced with it.
    httpTestDispatcher().runFor(100ms);
    EXPECT_EQ(harness.resultsFor(request).size(), 1u);
    EXPECT_EQ(NetworkActivityIndicator::shared().count(), 0);
}

TEST_F(HttpRequestsTest, UnsupportedUrlsAndRefusedConnections)
{
    // The URL is well formed, and libcurl itself may know the scheme, but the plugin must turn it
    // away with the same code as text that is no URL at all.
    const auto ftp = harness.run("get", HttpPluginHarness::getArgs("ftp://127.0.0.1/file", 1));
    EXPECT_EQ(ftp.status, ERROR);
    EXPECT_EQ(ftp.message["status"], -5);
    const auto relative = harness.run("get", HttpPluginHarness::getArgs("not a url", 2));
    EXPECT_EQ(relative.message["status"], -5);

    // A port nobody listens on: the connection is refused (a generic failure).
    const auto refused
        = harness.run("get", HttpPluginHarness::getArgs("http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/", 3));
    EXPECT_EQ(refused.status, ERROR);
    // This is the general failure code, shared with requests that could not be built; there the
    // error is an object, here it is a text.
    EXPECT_EQ(refused.message["status"], -1);
    EXPECT_TRUE(refused.message["error"].is_string());
}

TEST_F(HttpRequestsTest, CredentialHeadersAreNeverLogged)
{
    // The capture has to exist before the request starts, or lines logged while it is being set up
    // would be missed.
    LogCapture log;
    const Value secrets = { { "Authorization", "Bearer topsecret" }, { "Cookie", "sid=topsecret" },
        { "Proxy-Authorization", "Basic topsecret" } };
    const auto result = harness.run("get", HttpPluginHarness::getArgs(server.url("/echo"), 1, secrets));
    ASSERT_EQ(result.status, OK);
    // Shows that the credentials really were sent; otherwise their absence from the log could
    // simply mean that the headers had been dropped.
    EXPECT_EQ(echoed(result)["headers"]["authorization"], "Bearer topsecret");
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("topsecret"), std::string::npos) << line;
}
