// TLS fails closed: a request goes out only when every libcurl option that server trust
// depends on has taken, and only through a libcurl whose TLS is OpenSSL. Without those the
// client's own certificate checks would silently not run and any server would pass.
#include "CurlFaults.h"
#include "HttpPluginHarness.h"
#include "LoopbackServer.h"
#include "TestPki.h"

#include "base/LogCapture.h"
#include "core/TSRPluginResult.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

using namespace tsr;
using namespace tsr::testing;

namespace {

constexpr const char* kSslFailure = "An SSL error has occurred and a secure connection to the server cannot be made.";

class HttpFailsClosed : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (auto* server : { &plain, &trusted }) {
            server->installStandardRoutes();
            server->start();
        }
    }
    void TearDown() override { CurlFaults::clear(); }

    LoopbackServer plain;
    LoopbackServer trusted { LoopbackServer::Kind::Https, TestPki::shared().server.get(), { TestPki::shared().intermediate.get() } };
};

bool logHas(const LogCapture& log, const std::string& part)
{
    for (const auto& line : log.lines()) {
        if (line.find(part) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

TEST_F(HttpFailsClosed, EveryOptionTrustDependsOnMustTake)
{
    // With each of these refused by libcurl the request would still have gone out, to a
    // server whose certificate nobody checked, or over a connection accepted under
    // another trust mode.
    struct Case {
        const char* name;
        int easyOption;
        int shareOption;
        // What the log says; a libcurl that refuses the context callback is already
        // caught when the client starts.
        const char* logged = nullptr;
    } cases[] = {
        { "CURLOPT_PROTOCOLS_STR", CURLOPT_PROTOCOLS_STR, 0 },
        { "CURLOPT_REDIR_PROTOCOLS_STR", CURLOPT_REDIR_PROTOCOLS_STR, 0 },
        { "CURLOPT_SSL_VERIFYPEER", CURLOPT_SSL_VERIFYPEER, 0 },
        { "CURLOPT_SSL_VERIFYHOST", CURLOPT_SSL_VERIFYHOST, 0 },
        { "CURLOPT_CAINFO", CURLOPT_CAINFO, 0 },
        { "CURLOPT_CAPATH", CURLOPT_CAPATH, 0 },
        { "CURLOPT_SSL_CTX_FUNCTION", CURLOPT_SSL_CTX_FUNCTION, 0,
            "ERROR: HTTP requests are refused: libcurl does not take an SSL context callback" },
        { "CURLOPT_SSL_CTX_DATA", CURLOPT_SSL_CTX_DATA, 0 },
        { "CURLOPT_SHARE", CURLOPT_SHARE, 0 },
        { "CURLSHOPT_SHARE", 0, CURLSHOPT_SHARE },
    };
    int id = 0;
    for (const auto& c : cases) {
        CurlFaults::refuseEasyOption(c.easyOption);
        CurlFaults::refuseShareOption(c.shareOption);
        LogCapture log;
        HttpPluginHarness harness;
        // Plain HTTP too: a redirect may lead it to HTTPS.
        for (const auto& url : { trusted.url("/text", "localhost"), plain.url("/text") }) {
            const auto result = harness.run("get", HttpPluginHarness::getArgs(url, ++id));
            EXPECT_EQ(result.status, TSRCommandStatus_ERROR) << c.name << " " << url;
            EXPECT_EQ(result.message["status"], -2) << c.name << " " << url << " " << result.message.dump();
            EXPECT_EQ(result.message["error"].get<std::string>().rfind(kSslFailure, 0), 0u) << c.name << " " << result.message.dump();
        }
        const std::string logged = c.logged ? c.logged : std::string("ERROR: HTTP request refused: libcurl did not take ") + c.name;
        EXPECT_TRUE(logHas(log, logged)) << c.name;
        EXPECT_EQ(plain.requestCount() + trusted.requestCount(), 0) << c.name << ": a request went out";
    }

    // Nothing refused: the same requests go through.
    CurlFaults::clear();
    HttpPluginHarness harness;
    for (const auto& url : { trusted.url("/text", "localhost"), plain.url("/text") })
        EXPECT_EQ(harness.run("get", HttpPluginHarness::getArgs(url, ++id)).message["data"], "hello") << url;
}

TEST_F(HttpFailsClosed, ALibcurlWithAnotherTlsLibraryRefusesEveryRequest)
{
    for (const char* version : { "GnuTLS/3.7.9", "(OpenSSL/3.0.19) NSS/3.87.1", "OpenSSL/1.1.1w" }) {
        CurlFaults::reportSslVersion(version);
        LogCapture log;
        HttpPluginHarness harness;
        for (const auto& url : { trusted.url("/text", "localhost"), plain.url("/text"),
                 plain.redirectTo(trusted.url("/text", "localhost")) }) {
            const auto result = harness.run("get", HttpPluginHarness::getArgs(url, 1));
            EXPECT_EQ(result.status, TSRCommandStatus_ERROR) << version << " " << url;
            EXPECT_EQ(result.message["status"], -2) << version << " " << url << " " << result.message.dump();
            EXPECT_EQ(result.message["error"].get<std::string>().rfind(kSslFailure, 0), 0u) << result.message.dump();
        }
        EXPECT_EQ(plain.requestCount() + trusted.requestCount(), 0) << version;
        // Said once, when the client starts.
        std::size_t said = 0;
        for (const auto& line : log.lines())
            said += line.rfind("ERROR: HTTP requests are refused: libcurl", 0) == 0 ? 1 : 0;
        EXPECT_EQ(said, 1u) << version;
    }

    CurlFaults::clear();
    HttpPluginHarness harness;
    EXPECT_EQ(harness.run("get", HttpPluginHarness::getArgs(trusted.url("/text", "localhost"), 2)).message["data"], "hello");
}
