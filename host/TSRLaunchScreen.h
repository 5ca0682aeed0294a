#pragma once

#include "core/TSRPlugin.h"

namespace tsr {

// Lets the page show and hide the launch view.
class TSRLaunchScreen : public TSRPlugin {
public:
    using TSRPlugin::TSRPlugin;
    std::string className() const override { return "TSRLaunchScreen"; }
    const ActionTable& actions() const override;

    void show(const TSRInvokedUrlCommand& command);
    void hide(const TSRInvokedUrlCommand& command);

private:
    void setVisible(bool visible);
};

} // namespace tsr
