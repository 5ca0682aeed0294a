/*
 * Makes the launch view fully opaque once the base class has loaded the view, provided a window is
 * set.
 */
#include "host/MainViewController.h"

#include "platform/PlatformWindow.h"

namespace tsr {

void MainViewController::viewDidLoad()
{
    TSRViewController::viewDidLoad();
    if (auto* launchView = window())
        launchView->setLaunchViewOpacity(1.0);
}

} // namespace tsr
