#include "core/TSRNavigationPolicy.h"

#include "base/NotificationCenter.h"
#include "core/TSRPlugin.h"
#include "core/TSRPluginRegistry.h"

namespace tsr {

bool decideNavigationPolicy(TSRPluginRegistry& registry, const TSRURLRequest& request, int navigationType)
{
    bool anyPluginAnswered = false;
    bool allowed = true;
    // A hook may register plugins while it runs; walk a copy.
    auto plugins = registry.pluginObjects();
    for (const auto& entry : plugins) {
        auto* hook = dynamic_cast<TSRNavigationPolicyHook*>(entry.second.get());
        if (!hook)
            continue;
        anyPluginAnswered = true;
        allowed = hook->shouldOverrideLoadWithRequest(request, navigationType);
        if (!allowed)
            break;
    }
    if (anyPluginAnswered)
        return allowed;
    if (request.url.isFileUrl())
        return true;
    NotificationCenter::defaultCenter().post(TSRPluginHandleOpenURLNotification, request.url);
    return false;
}

} // namespace tsr
