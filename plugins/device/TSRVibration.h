#pragma once

#include "core/TSRPlugin.h"
#include "core/TSRPluginFactory.h"
#include "plugins/device/VibrationService.h"

#include <memory>

namespace tsr {

// The vibration plugin (service "Vibration"): "vibrate" makes the device vibrate once and
// sends no result. Main thread only.
class TSRVibration final : public TSRPlugin {
public:
    // Vibrates through the platform's VibrationService; without one, "vibrate" writes one
    // log line and does nothing else.
    explicit TSRVibration(const TSRPluginCreation& creation);

    std::string className() const override { return "TSRVibration"; }
    const ActionTable& actions() const override;

    void vibrate(const TSRInvokedUrlCommand& command);

private:
    std::shared_ptr<VibrationService> m_service;
    bool m_absenceLogged = false;
};

} // namespace tsr
