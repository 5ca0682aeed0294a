/*
 * Asks the registered plugins whether the web view may load a request, and falls back on the kind
 * of URL when none of them has a hook. The hooks are asked in registration order and the first
 * refusal ends the walk, so a load passes only when every hook agrees. The subframe query walks
 * the same plugins but merges their answers without posting or stopping early.
 */
#include "core/TSRNavigationPolicy.h"

#include "base/NotificationCenter.h"
#include "core/TSRPlugin.h"
#include "core/TSRPluginRegistry.h"

namespace tsr {

bool decideNavigationPolicy(TSRPluginRegistry& registry, const TSRURLRequest& request, int navigationType)
{
    return decideNavigationPolicyWithOutcome(registry, request, navigationType).allowed;
}

TSRNavigationPolicyOutcome decideNavigationPolicyWithOutcome(
    TSRPluginRegistry& registry, const TSRURLRequest& request, int navigationType)
{
    TSRNavigationPolicyOutcome outcome;
    outcome.allowed = true;
    // A hook may register plugins while it runs; walk a copy.
    auto plugins = registry.pluginObjects();
    for (const auto& entry : plugins) {
        auto* hook = dynamic_cast<TSRNavigationPolicyHook*>(entry.second.get());
        if (!hook)
            continue;
        outcome.pluginAnswered = true;
        outcome.allowed = hook->shouldOverrideLoadWithRequest(request, navigationType);
        if (!outcome.allowed) {
            outcome.refusedBy = entry.second->className();
            break;
        }
    }
    if (outcome.pluginAnswered)
        return outcome;
    if (request.url.isFileUrl())
        return outcome;
    // The notification's object is the Url itself, because the observer set up in TSRPlugin's
    // constructor casts it back to that type before calling handleOpenURL.
    NotificationCenter::defaultCenter().post(TSRPluginHandleOpenURLNotification, request.url);
    outcome.allowed = false;
    return outcome;
}

std::optional<bool> subframeNavigationPolicy(TSRPluginRegistry& registry, const TSRURLRequest& request, int navigationType)
{
    std::optional<bool> answer;
    for (const auto& entry : registry.pluginObjects()) {
        auto* hook = dynamic_cast<const TSRNavigationPolicyHook*>(entry.second.get());
        if (!hook)
            continue;
        // One refusal sticks: true followed by false gives false, and a later true cannot undo it.
        // Hooks that return nothing leave the answer as it was.
        if (auto inFrame = hook->subframeAnswer(request, navigationType))
            answer = answer.value_or(true) && *inFrame;
    }
    return answer;
}

} // namespace tsr
