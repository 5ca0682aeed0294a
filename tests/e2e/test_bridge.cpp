// Calls, results, streams, callback ids and batches through the real bridge in a real page.

#include "E2EHarness.h"

#include <algorithm>

namespace tsr::e2e {

TEST(E2EBridge, PageCallsPluginsAndGetsEveryKindOfAnswer)
{
    E2EWorkspace workspace;
    const HostRun run = runHost(workspace, workspace.copyBundle("bridge"));
    expectPagePassed(run, 14);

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

    // The three posted texts that are no command are refused once each, and so are the three
    // commands nested too deeply.
    EXPECT_EQ(run.countLogPrefix("ERROR: Dropping command that is not a four-element array: "), 6) << run.transcript();

    // Page text in the log and on the console: one line each, control characters escaped.
    EXPECT_EQ(run.countLog("ERROR: Plugin 'Forged\\nERROR: forged service' not found, or is not a TSRPlugin. Check your "
                           "plugin mapping in config.xml."),
        1)
        << run.transcript();
    EXPECT_EQ(run.countLog("ERROR: Method 'forged\\u0000\\nERROR: forged action:' not defined in Plugin 'Echo'"), 1)
        << run.transcript();
    EXPECT_EQ(run.countLogPrefix("ERROR: forged"), 0) << run.transcript();
    const auto console = run.console();
    EXPECT_EQ(std::count(console.begin(), console.end(),
                  "CONSOLE a\\u0000b smile \xef\xbf\xbd c\\nPASS forged check\\n\\u001b[31m\\tz"),
        1)
        << run.transcript();
    EXPECT_EQ(std::count(console.begin(), console.end(), "PASS forged check"), 0) << run.transcript();
}

} // namespace tsr::e2e
