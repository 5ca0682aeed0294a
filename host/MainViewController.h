#pragma once

#include "host/TSRViewController.h"

namespace tsr {

// The application's own host view controller: the launch view covers the web view from
// the start until the first page load fades it out.
class MainViewController : public TSRViewController {
public:
    void viewDidLoad() override;
};

} // namespace tsr
