// Application events reaching a real page as document events, in order.

#include "E2EHarness.h"

namespace tsr::e2e {

TEST(E2ELifecycle, BackgroundAndForegroundFireDocumentEventsInOrder)
{
    E2EWorkspace workspace;
    const HostRun run = runHost(workspace, workspace.copyBundle("lifecycle"));
    expectPagePassed(run, 3);
    // Each return to the foreground asked the engine whether the page was lost; it was not.
    EXPECT_EQ(run.countLog("TSRWebViewEngine shouldReloadWebView reload: 0"), 2) << run.transcript();
    EXPECT_EQ(run.countLog("TSRWebViewEngine shouldReloadWebView title: Lifecycle"), 2) << run.transcript();
    EXPECT_EQ(run.countLog("TSRWebViewEngine reloading!"), 0) << run.transcript();
}

} // namespace tsr::e2e
