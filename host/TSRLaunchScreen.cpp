/*
 * Maps the page's "show" and "hide" commands to one call on the view controller, which does the
 * actual showing.
 */
#include "host/TSRLaunchScreen.h"

#include "host/TSRViewController.h"

namespace tsr {

const TSRPlugin::ActionTable& TSRLaunchScreen::actions() const
{
    static const ActionTable table {
        { "show", action(&TSRLaunchScreen::show) },
        { "hide", action(&TSRLaunchScreen::hide) },
    };
    return table;
}

void TSRLaunchScreen::show(const TSRInvokedUrlCommand&) { setVisible(true); }

void TSRLaunchScreen::hide(const TSRInvokedUrlCommand&) { setVisible(false); }

void TSRLaunchScreen::setVisible(bool visible)
{
    // When the controller is gone or of another type, the command has no effect.
    if (auto controller = std::dynamic_pointer_cast<TSRViewController>(viewController()))
        controller->showLaunchScreen(visible);
}

} // namespace tsr
