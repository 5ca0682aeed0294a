#pragma once

#include "core/TSRPlugin.h"
#include "core/TSRPluginFactory.h"
#include "plugins/device/DeviceFactsSource.h"

#include <memory>
#include <string>

namespace tsr {

// The device plugin (service "Device"): one action, "getDeviceInfo", answering the
// device's properties.
class TSRDevice final : public TSRPlugin {
public:
    static constexpr int kVersionMajor = 7;
    static constexpr int kVersionMinor = 1;
    static constexpr int kVersionPatch = 1;
    // Where the installation id is kept in the user defaults.
    static constexpr const char* kUUIDKey = "TSRUUID";

    // Reads the machine through the platform's DeviceFactsSource (the running system when
    // none is provided).
    explicit TSRDevice(const TSRPluginCreation& creation);

    std::string className() const override { return "TSRDevice"; }
    const ActionTable& actions() const override;

    void getDeviceInfo(const TSRInvokedUrlCommand& command);

    // The dictionary the page receives: manufacturer, model, platform, version, uuid,
    // tessara, isVirtual.
    Value deviceProperties();
    // The stored installation id; made and stored on first use.
    std::string uniqueAppInstanceIdentifier();
    static std::string tessaraVersion();

private:
    std::shared_ptr<DeviceFactsSource> m_facts;
};

} // namespace tsr
