#include "base/Bundle.h"
#include "core/TSRApplicationHooks.h"
#include "core/TSRConfigParser.h"
#include "core/TSRPluginFactory.h"
#include "core/TSRPluginPackage.h"
#include "plugins/push/LinuxOneSignalClient.h"
#include "plugins/push/OneSignalPush.h"
#include "plugins/push/OneSignalPushSupport.h"

#include <algorithm>

namespace tsr {

namespace {

// The configuration of the running bundle, when it maps a service to the push plugin: only
// such applications get a push client at launch.
std::optional<TSRPreferences> pushConfiguration()
{
    TSRConfigParser parser;
    if (!parseXmlFile(Bundle::main().bundlePath() / "config.xml", parser))
        return std::nullopt;
    const auto& plugins = parser.pluginsDict();
    const bool usesPush = std::any_of(plugins.begin(), plugins.end(), [](const auto& entry) {
        return entry.second == "OneSignalPush" || entry.second.ends_with(".OneSignalPush");
    });
    return usesPush ? std::optional<TSRPreferences>(parser.settings()) : std::nullopt;
}

} // namespace

void registerPluginPackage_push(TSRPluginPackage& package)
{
    package.factory.registerClass<OneSignalPush>("OneSignalPush");
    package.presenters.provide<OneSignalClient>(
        [](const TSRPresenterContext&) -> std::shared_ptr<OneSignalClient> { return LinuxOneSignalClient::shared(); });

    // The client starts while the application launches, before any page exists, so that a
    // notification that launched the application is not lost and messages are received from
    // the start; the page's "init" gives it the application id later.
    package.applicationHooks.addLaunchHook([](const Value& launchOptions) {
        auto settings = pushConfiguration();
        if (!settings)
            return;
        auto client = LinuxOneSignalClient::shared();
        if (auto url = settings->stringForKey("OneSignalServiceURL"))
            client->setServiceURL(*url);
        initOneSignalObject(*client, launchOptions, std::nullopt);
    });
    package.applicationHooks.addAction(LinuxOneSignalClient::kOpenedActionName,
        [](const std::string& target) { LinuxOneSignalClient::shared()->notificationActivated(target); });
}

} // namespace tsr
