/*
 * Installs a MainViewController before running the base launch, whose result it returns.
 */
#include "host/AppDelegate.h"

#include "host/MainViewController.h"

namespace tsr {

bool AppDelegate::didFinishLaunching()
{
    setViewController(TSRViewController::create<MainViewController>());
    return TSRAppDelegate::didFinishLaunching();
}

} // namespace tsr
