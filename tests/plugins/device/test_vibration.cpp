// The vibration plugin: it vibrates through its service and never answers.
#include "PluginHarness.h"

#include "base/LogCapture.h"
#include "plugins/device/TSRVibration.h"

using namespace tsr;
using namespace tsr::testing;
using namespace std::chrono_literals;

namespace {

// Counts the calls in place of a real motor.
class CountingVibration final : public VibrationService {
public:
    void vibrate() override { ++count; }
    int count = 0;
};

TEST(Vibration, VibratesOncePerCallAndSendsNoResult)
{
    TSRPluginFactory::shared().registerClass<TSRVibration>("TSRVibration");
    PluginHarness harness;
    auto service = std::make_shared<CountingVibration>();
    harness.host->mutablePresenters().provide<VibrationService>([service](const TSRPresenterContext&) { return service; });
    harness.map("Vibration", "TSRVibration");
    // The first call carries a duration and the second no arguments at all; both must count as one
    // vibration each.
    const std::string first = harness.post("Vibration", "vibrate", Value::array({ 1000 }));
    const std::string second = harness.post("Vibration", "vibrate");
    EXPECT_TRUE(harness.answersWithin(first, 100ms).empty());
    // No further wait is needed, since the second command was posted before the 100 ms spent on
    // the first.
    EXPECT_TRUE(harness.answersWithin(second, 0ms).empty());
    EXPECT_EQ(service->count, 2);
}

// No service is provided here. Two commands must leave one log line between them, so the message
// is not repeated for each call, and the page still gets no answer.
TEST(Vibration, WithoutAServiceOneLogLine)
{
    TSRPluginFactory::shared().registerClass<TSRVibration>("TSRVibration");
    PluginHarness harness;
    harness.map("Vibration", "TSRVibration");
    LogCapture log;
    const std::string first = harness.post("Vibration", "vibrate");
    harness.post("Vibration", "vibrate");
    EXPECT_TRUE(harness.answersWithin(first, 50ms).empty());
    EXPECT_EQ(log.count("Vibration is not available on this platform"), 1u);
}

} // namespace
