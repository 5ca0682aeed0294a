/*
 * Registers the device, connection and vibration plugin classes by name and gives the package a
 * provider for each of the three services declared here. The providers ignore their context, and
 * each returns a shared object.
 */
#include "base/ApplicationId.h"
#include "base/Bundle.h"
#include "base/Log.h"
#include "base/Owned.h"
#include "core/TSRPluginFactory.h"
#include "core/TSRPluginPackage.h"
#include "plugins/device/FeedbackdVibration.h"
#include "plugins/device/LinuxNetworkInformation.h"
#include "plugins/device/SystemDeviceFacts.h"
#include "plugins/device/TSRConnection.h"
#include "plugins/device/TSRDevice.h"
#include "plugins/device/TSRVibration.h"

namespace tsr {

void registerPluginPackage_device(TSRPluginPackage& package)
{
    package.factory.registerClass<TSRDevice>("TSRDevice");
    package.factory.registerClass<TSRConnection>("TSRConnection");
    package.factory.registerClass<TSRVibration>("TSRVibration");

    package.presenters.provide<DeviceFactsSource>(
        [](const TSRPresenterContext&) { return std::make_shared<SystemDeviceFacts>(); });
    package.presenters.provide<NetworkInformationSource>(
        [](const TSRPresenterContext&) { return LinuxNetworkInformation::createDefault(); });
    package.presenters.provide<VibrationService>([](const TSRPresenterContext&) {
        GErrorPtr error;
        // On failure bus is null, which FeedbackdVibration accepts: it then logs the absence when
        // asked to vibrate. The service retains the connection itself, so this reference can end
        // with the lambda.
        auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, outParam(error)));
        return std::make_shared<FeedbackdVibration>(bus.get(), applicationIdForBundleIdentifier(Bundle::main().identifier()));
    });
}

} // namespace tsr
