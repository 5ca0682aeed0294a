/*
 * Answers the page's request for device properties by combining facts about the machine, fixed
 * platform and version values, and an installation id. The facts come from a source that is
 * provided or, failing that, from the running system. The id lives in the user defaults, so the
 * first request may write there while later ones only read.
 */
#include "plugins/device/TSRDevice.h"

#include "base/Bundle.h"
#include "base/UserDefaults.h"
#include "core/TSRHost.h"
#include "core/TSRPluginResult.h"
#include "plugins/device/InstallationId.h"
#include "plugins/device/SystemDeviceFacts.h"

#include <fmt/format.h>
#include <unistd.h>

namespace tsr {

TSRDevice::TSRDevice(const TSRPluginCreation& creation)
    : TSRPlugin(creation.engine)
    , m_facts(creation.presenters.make<DeviceFactsSource>(creation.presenterContext()))
{
    // From here on m_facts is never null, which the other methods rely on.
    if (!m_facts)
        m_facts = std::make_shared<SystemDeviceFacts>();
}

const TSRPlugin::ActionTable& TSRDevice::actions() const
{
    static const ActionTable table = {
        { "getDeviceInfo", action(&TSRDevice::getDeviceInfo) },
    };
    return table;
}

void TSRDevice::getDeviceInfo(const TSRInvokedUrlCommand& command)
{
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, deviceProperties()), command);
}

Value TSRDevice::deviceProperties()
{
    // Read anew for each request; nothing is cached in the plugin.
    const DeviceFacts facts = m_facts->facts();
    Value properties = Value::object();
    properties["manufacturer"] = facts.manufacturer;
    properties["model"] = facts.model;
    properties["platform"] = "Linux";
    properties["version"] = facts.version;
    properties["uuid"] = uniqueAppInstanceIdentifier();
    properties["tessara"] = tessaraVersion();
    properties["isVirtual"] = facts.isVirtual;
    return properties;
}

std::string TSRDevice::uniqueAppInstanceIdentifier()
{
    auto& defaults = UserDefaults::standard();
    // A stored id wins over a derived one, so it stays the same even if the machine id or the
    // bundle identifier changes later.
    if (auto stored = defaults.stringForKey(kUUIDKey))
        return *stored;
    // Made again after the stored value is removed: the same value on the same machine for
    // the same user and application, as the phone's identifier for the vendor would be.
    auto machineId = m_facts->machineId();
    // The host may be gone or not set; the main bundle's identifier then takes its place.
    auto host = viewController();
    const std::string bundleIdentifier = host ? host->bundle().identifier() : Bundle::main().identifier();
    // The user id is part of the derivation, so it separates users of one machine. Without a
    // machine id the value is random and lasts only as long as its stored copy.
    const std::string identifier = machineId
        ? InstallationId::derive(*machineId, bundleIdentifier, static_cast<unsigned>(::getuid()))
        : InstallationId::random();
    defaults.setObject(kUUIDKey, identifier);
    return identifier;
}

// Gives "7.1.1" with the present constants.
std::string TSRDevice::tessaraVersion() { return fmt::format("{}.{}.{}", kVersionMajor, kVersionMinor, kVersionPatch); }

} // namespace tsr
