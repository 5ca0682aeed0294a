#pragma once

#include "core/TSRPlugin.h"

namespace tsr::e2e {

// Plays the user at the application's sign-in window: waits for the window with a given
// title to show its loaded page, then takes a picture of it, closes it as the title bar's
// close button does, or clicks an element of its page.
class TSRSignInProbe final : public TSRPlugin {
public:
    using TSRPlugin::TSRPlugin;

    std::string className() const override { return "TSRSignInProbe"; }
    const ActionTable& actions() const override;

    // Arguments: the window title, then "screenshot" and a PNG path, "close", or "click"
    // and a CSS selector. Answers OK once done, or an error when no such window showed a
    // page within ten seconds.
    void signInWindow(const TSRInvokedUrlCommand& command);
};

} // namespace tsr::e2e
