// The GeoClue client against a mocked GeoClue2 on a private bus.
#include "../../core/TestSupport.h"
#include "GeoClueMock.h"
#include "plugins/camera/GeoClueLocationSource.h"

#include <gtest/gtest.h>

namespace tsr::testing {

namespace {

// Starts a mock location service from a JSON description, makes one location request through ask()
// and compares the answer with that description. ask() runs the test dispatcher until the callback
// has filled an Asked, so the mock must stay in scope until it returns. The two fields keep
// "answered without a position" apart from "never answered", which is why the failure cases check
// both.
struct Asked {
    bool answered = false;
    std::optional<picture::GeoLocation> location;
};

Asked ask(std::chrono::milliseconds timeLimit = std::chrono::seconds(10))
{
    auto source = std::make_shared<GeoClueLocationSource>("org.tessara.camera-test", timeLimit);
    Asked asked;
    source->requestLocation([&](std::optional<picture::GeoLocation> location) {
        asked.answered = true;
        asked.location = location;
    });
    // This wait is longer than the default limit of 10 seconds given to the source, so a source
    // that answers on its own limit still gets there first; if the wait runs out, answered stays
    // false.
    testDispatcher().runUntil([&] { return asked.answered; }, std::chrono::seconds(20));
    return asked;
}

} // namespace

TEST(GeoClueLocationSource, ReadsThePositionOfTheFirstUpdate)
{
    GeoClueMock mock(R"({"latitude": -33.8568, "longitude": 151.2153, "altitude": 12.5, "timestamp": 1700000000, "desktop_id": "org.tessara.camera-test"})");
    ASSERT_TRUE(mock.ready()) << "the GeoClue mock did not start";
    const Asked asked = ask();
    ASSERT_TRUE(asked.answered);
    ASSERT_TRUE(asked.location);
    EXPECT_DOUBLE_EQ(asked.location->latitude, -33.8568);
    EXPECT_DOUBLE_EQ(asked.location->longitude, 151.2153);
    EXPECT_EQ(asked.location->altitude, 12.5);
    EXPECT_EQ(asked.location->timestamp, std::chrono::system_clock::from_time_t(1700000000));
}

TEST(GeoClueLocationSource, UnknownAltitudeStaysUnknown)
{
    GeoClueMock mock(R"({"latitude": 1, "longitude": 2, "desktop_id": "org.tessara.camera-test"})");
    ASSERT_TRUE(mock.ready());
    const Asked asked = ask();
    ASSERT_TRUE(asked.location);
    EXPECT_FALSE(asked.location->altitude);
}

TEST(GeoClueLocationSource, RefusalSilenceAndNoServiceAnswerNothing)
{
    {
        // GeoClue refuses a desktop id it does not allow.
        GeoClueMock mock(R"({"desktop_id": "someone.else"})");
        ASSERT_TRUE(mock.ready());
        const Asked asked = ask();
        EXPECT_TRUE(asked.answered);
        EXPECT_FALSE(asked.location);
    }
    {
        // A service that never reports a position: the time limit answers.
        GeoClueMock mock(R"({"desktop_id": "org.tessara.camera-test", "silent": true})");
        ASSERT_TRUE(mock.ready());
        const auto start = std::chrono::steady_clock::now();
        const Asked asked = ask(std::chrono::milliseconds(300));
        EXPECT_TRUE(asked.answered);
        EXPECT_FALSE(asked.location);
        // Five seconds is far above the 300 ms asked for but below the default of 10, so passing
        // shows that the given limit was used.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    {
        // No bus at all.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tsr-no-bus", 1);
        // The address is set before ask() creates its source, and no mock is in scope.
        const Asked asked = ask();
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        EXPECT_TRUE(asked.answered);
        EXPECT_FALSE(asked.location);
    }
}

} // namespace tsr::testing
