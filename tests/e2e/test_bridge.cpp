// Calls, results, streams, callback ids and batches through the real bridge in a real page.

#include "E2EHarness.h"

namespace tsr::e2e {

TEST(E2EBridge, PageCallsPluginsAndGetsEveryKindOfAnswer)
{
    E2EWorkspace workspace;
    const HostRun run = runHost(workspace, workspace.copyBundle("bridge"));
    expectPagePassed(run, 11);

    // The five refused ids (over-long, blank, quote, slash, non-ASCII) are logged once each;
    // "INVALID" and the 100-character id are not.
    EXPECT_EQ(run.countLog("Invalid callback id received by sendPluginResult"), 5) << run.transcript();

    // Unknown services and actions are refused in the log, and nothing reaches the page.
    EXPECT_EQ(run.countLog("ERROR: Plugin 'NoSuchService' not found, or is not a TSRPlugin. Check your plugin mapping in "
                           "config.xml."),
        1)
        << run.transcript();
    EXPECT_EQ(run.countLog("ERROR: Method 'noSuchAction:' not defined in Plugin 'Echo'"), 1) << run.transcript();
    EXPECT_EQ(run.countLogPrefix("FAILED pluginJSON = [\"NoSuchService"), 1) << run.transcript();
    EXPECT_EQ(run.countLogPrefix("FAILED pluginJSON = [\"Echo"), 1) << run.transcript();

    // The three posted texts that are no command are refused once each.
    EXPECT_EQ(run.countLogPrefix("ERROR: Dropping command that is not a four-element array: "), 3) << run.transcript();
}

} // namespace tsr::e2e
