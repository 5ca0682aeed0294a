#pragma once

#include "host/TSRAppDelegate.h"

namespace tsr {

// The application's own delegate: it starts the application with its MainViewController.
class AppDelegate : public TSRAppDelegate {
public:
    using TSRAppDelegate::TSRAppDelegate;
    bool didFinishLaunching() override;
};

} // namespace tsr
