/*
 * Checks that a LogCapture collects log lines while it lives, even from several threads, and hands
 * logging back to the earlier sink when it ends.
 */
#include "base/LogCapture.h"

#include <gtest/gtest.h>
#include <thread>

namespace tsr {
namespace {

TEST(LogCapture, RecordsLinesAndRestoresThePreviousSink)
{
    std::vector<std::string> outer;
    // setLogSink returns the sink it replaces.
    auto original = setLogSink([&](std::string_view line) { outer.emplace_back(line); });
    {
        LogCapture capture;
        logf("value {} and {}", 1, "x");
        logLine("plain");
        EXPECT_EQ(capture.lines(), (std::vector<std::string> { "value 1 and x", "plain" }));
        EXPECT_TRUE(capture.contains("plain"));
        // contains matches whole lines, not parts.
        EXPECT_FALSE(capture.contains("plai"));
        capture.clear();
        EXPECT_TRUE(capture.lines().empty());
    }
    logLine("after");
    // Only "after" arrives, so captured lines aren't passed on.
    EXPECT_EQ(outer, std::vector<std::string> { "after" });
    // Must come before outer goes away, as the sink refers to it.
    setLogSink(std::move(original));
}

TEST(LogCapture, CountsLinesFromManyThreads)
{
    LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 250; ++i)
                logLine("line");
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(capture.count("line"), 1000u);
}

} // namespace
} // namespace tsr
