#pragma once

#include "base/NotificationCenter.h"
#include "core/TSRPlugin.h"

#include <string>
#include <vector>

namespace tsr::e2e {

// The end-to-end tests' window into the running program. Loaded at start, it writes a
// log line for every page load ("TestProbe: page loaded <url>") and, with the preference
// "TestProbeReportsPageText", the loaded page's text ("TestProbe: page text: <text>"), so
// a test can see pages that carry no script of their own (such as the error page); with
// "TestProbeQuitsAfterPageText" as well, it then quits the program. Its
// actions play the user and the window system: window events, a click on the page, and
// quitting the program.
class TSRTestProbe : public TSRPlugin {
public:
    using TSRPlugin::TSRPlugin;

    std::string className() const override { return "TSRTestProbe"; }
    const ActionTable& actions() const override;
    void pluginInitialize() override;
    void dispose() override;

    // Argument 0: "background" (the window loses the focus and is minimised) or
    // "foreground" (it is restored and gains the focus). Answers OK, or an error when the
    // window cannot take the events.
    void lifecycle(const TSRInvokedUrlCommand& command);
    // A click at (argument 0, argument 1) in the web view's coordinates.
    void tap(const TSRInvokedUrlCommand& command);
    // Quits the program on the next turn of the main loop.
    void finish(const TSRInvokedUrlCommand& command);

private:
    void pageDidLoad();
    void* windowHandle() const;

    std::vector<NotificationCenter::Token> m_observers;
};

} // namespace tsr::e2e
