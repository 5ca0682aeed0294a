// URLs opened in the application, from its own command line and from a second launch,
// reaching the page's handleOpenURL.

#include "E2EHarness.h"

#include <atomic>

namespace tsr::e2e {

TEST(E2EOpenURL, LatestEarlyURLAfterDeviceReadyAndLaterURLsAtOnce)
{
    E2EWorkspace workspace;
    SessionBus bus(workspace);
    ASSERT_FALSE(bus.address().empty()) << "no session bus for the single-instance application";
    const auto bundle = workspace.copyBundle("openurl");

    HostRunOptions options;
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    options.arguments = { "--open-url", "tsre2e://first/1", "--open-url", "tsre2e://second/2" };
    std::optional<HostRun> secondLaunch;
    options.onLine = [&](ChildProcess&, const OutputLine& line, bool isError) {
        if (isError || line.text != "console: STEP ready for a URL" || secondLaunch)
            return;
        // Another program opens a URL in the running application: a second launch that
        // hands its URL to the first instance and ends.
        HostRunOptions second;
        second.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        second.arguments = { "--open-url", "tsre2e://third/path?x=1&y=two#frag" };
        second.quitAfterSeconds = 30;
        secondLaunch = runHost(workspace, bundle, second);
    };
    const HostRun run = runHost(workspace, bundle, options);
    expectPagePassed(run, 2);
    ASSERT_TRUE(secondLaunch.has_value()) << run.transcript();
    EXPECT_TRUE(secondLaunch->exitedCleanly()) << secondLaunch->transcript();
    // The second launch never showed a page of its own.
    EXPECT_EQ(secondLaunch->countLogPrefix("TestProbe: page loaded"), 0) << secondLaunch->transcript();
    EXPECT_EQ(run.countLogPrefix("TestProbe: page loaded"), 1) << run.transcript();
}

} // namespace tsr::e2e
