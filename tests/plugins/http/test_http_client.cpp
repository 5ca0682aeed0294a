// The client on its own: when a request leaves, and when its completion comes.
#include "HttpPluginHarness.h"
#include "LoopbackServer.h"
#include "RawCaptureServer.h"

#include "plugins/http/HttpClient.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace tsr;
using namespace tsr::testing;
using namespace std::chrono_literals;

namespace {

HttpRequest getRequest(const std::string& url)
{
    HttpRequest request;
    request.url = url;
    return request;
}

} // namespace

// A request on a kept connection is written to its socket by start() itself: the server
// has it before the loop turns again.
TEST(HttpClientTiming, RequestOnAKeptConnectionLeavesWithinStart)
{
    auto& loop = httpTestDispatcher();
    std::atomic<int> arrived { 0 };
    LoopbackServer server;
    server.server().Get("/count", [&](const httplib::Request&, httplib::Response& response) {
        ++arrived;
        response.set_content("counted", "text/plain");
    });
    server.start();
    HttpClient client;

    std::optional<HttpTransferResult> first;
    client.start(getRequest(server.url("/count")), {}, [&](HttpTransferResult&& result) { first = std::move(result); });
    ASSERT_TRUE(loop.runUntil([&] { return first.has_value(); }, 10s));
    ASSERT_FALSE(first->error) << first->error->description;

    std::optional<HttpTransferResult> second;
    client.start(getRequest(server.url("/count")), {}, [&](HttpTransferResult&& result) { second = std::move(result); });
    // The loop does not run here.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (arrived.load() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(arrived.load(), 2);
    EXPECT_FALSE(second.has_value());

    ASSERT_TRUE(loop.runUntil([&] { return second.has_value(); }, 10s));
    ASSERT_FALSE(second->error) << second->error->description;
    ASSERT_TRUE(second->response);
    EXPECT_EQ(second->response->statusCode, 200);
}

// A transfer that fails as soon as curl sets it off (a host name curl refuses) or soon
// after (nothing listens) completes on a later turn, never inside start(); and one started
// from inside that completion is sent and completes too.
TEST(HttpClientTiming, TransferEndingAtOnceCompletesOnALaterTurn)
{
    auto& loop = httpTestDispatcher();
    const struct {
        std::string url;
        int code;
    } cases[] = {
        { "http://a%20b/", HttpErrorCode::UnsupportedURL },
        { "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/", HttpErrorCode::CannotConnectToHost },
    };
    for (const auto& failing : cases) {
        SCOPED_TRACE(failing.url);
        HttpClient client;
        int completions = 0;
        std::optional<HttpTransferResult> result;
        std::optional<HttpTransferResult> chained;
        bool chainedInsideStart = false;
        client.start(getRequest(failing.url), {}, [&](HttpTransferResult&& made) {
            ++completions;
            result = std::move(made);
            client.start(getRequest(failing.url), {}, [&](HttpTransferResult&& next) { chained = std::move(next); });
            chainedInsideStart = chained.has_value();
        });
        EXPECT_EQ(completions, 0);
        ASSERT_TRUE(loop.runUntil([&] { return chained.has_value(); }, 10s));
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(chainedInsideStart);
        for (const auto* ended : { &result, &chained }) {
            ASSERT_TRUE((*ended)->error);
            EXPECT_EQ((*ended)->error->code, failing.code) << (*ended)->error->description;
            EXPECT_FALSE((*ended)->response);
        }
        EXPECT_EQ(client.activeCount(), 0u);
    }
}
