// Many requests at once: every one is answered exactly once, none lost or mixed up.
#include "HttpPluginHarness.h"
#include "RawCaptureServer.h"

#include "core/TSRPluginResult.h"
#include "plugins/http/NetworkActivityIndicator.h"

#include <gtest/gtest.h>

using namespace tsr;
using namespace tsr::testing;
using namespace std::chrono_literals;

// Starts all the requests before waiting for any, then checks that each callback received exactly
// one result and that the result belongs to its own URL.
TEST(HttpLoad, TwoHundredConcurrentRequestsAllAnswered)
{
    RawCaptureServer server;
    HttpPluginHarness harness;

    constexpr int kCount = 200;
    std::vector<std::string> callbacks;
    for (int i = 0; i < kCount; ++i) {
        // Every third request is a HEAD: 67 of the 200, at 0, 3 and so on up to 198. The other 133
        // are GETs.
        const char* action = (i % 3 == 0) ? "head" : "get";
        callbacks.push_back(harness.call(action, HttpPluginHarness::getArgs(server.url("/item/" + std::to_string(i)), i)));
    }
    // Each call must be tracked as soon as it is made, and none may have finished yet.
    EXPECT_EQ(harness.plugin().trackedRequestCount(), static_cast<std::size_t>(kCount));
    // Waits only until each callback has something; the size check below is what catches a second
    // answer.
    ASSERT_TRUE(httpTestDispatcher().runUntil([&] {
        for (const auto& callback : callbacks) {
            if (harness.resultsFor(callback).empty())
                return false;
        }
        return true;
    }, 60s));
    for (int i = 0; i < kCount; ++i) {
        const auto results = harness.resultsFor(callbacks[i]);
        ASSERT_EQ(results.size(), 1u) << i;
        EXPECT_EQ(results[0].status, TSRCommandStatus_OK) << i << " " << results[0].message.dump();
        EXPECT_EQ(results[0].message["url"], server.url("/item/" + std::to_string(i)));
        if (i % 3 == 0)
            EXPECT_FALSE(results[0].message.contains("data"));
        else
            EXPECT_EQ(results[0].message["data"], "/item/" + std::to_string(i));
    }
    EXPECT_EQ(harness.plugin().trackedRequestCount(), 0u);
    EXPECT_EQ(NetworkActivityIndicator::shared().count(), 0);
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kCount));
}
