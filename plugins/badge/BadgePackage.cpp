#include "base/ApplicationId.h"
#include "base/Bundle.h"
#include "base/Owned.h"
#include "core/TSRPluginFactory.h"
#include "core/TSRPluginPackage.h"
#include "plugins/badge/APPBadge.h"
#include "plugins/badge/LauncherEntryBadge.h"

namespace tsr {

void registerPluginPackage_badge(TSRPluginPackage& package)
{
    package.factory.registerClass<APPBadge>("APPBadge");
    package.presenters.provide<BadgeService>([](const TSRPresenterContext&) {
        // The process's shared session connection: the one the application stays on for
        // its whole life, which the docks watch.
        GErrorPtr error;
        auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, outParam(error)));
        return std::make_shared<LauncherEntryBadge>(bus.get(), applicationIdForBundleIdentifier(Bundle::main().identifier()));
    });
}

} // namespace tsr
