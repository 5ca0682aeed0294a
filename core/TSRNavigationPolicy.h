#pragma once

#include "core/TSRURLRequest.h"

#include <optional>
#include <string>

namespace tsr {

class TSRPluginRegistry;

// Decides whether the main web view may load a request. Every registered plugin with a
// navigation policy hook is asked in registration order until one refuses; if none has a
// hook, file URLs load and anything else is posted as an open-URL notification and refused.
bool decideNavigationPolicy(TSRPluginRegistry& registry, const TSRURLRequest& request, int navigationType);

// decideNavigationPolicy, saying who decided.
struct TSRNavigationPolicyOutcome {
    bool allowed = false;
    // False when no registered plugin has a navigation policy hook.
    bool pluginAnswered = false;
    // The class of the plugin that refused, when one did.
    std::string refusedBy;
};
TSRNavigationPolicyOutcome decideNavigationPolicyWithOutcome(
    TSRPluginRegistry& registry, const TSRURLRequest& request, int navigationType);

// For a navigation whose frame is not known: the decision for a frame inside the page when
// some plugin's decision depends on the frame (false when any of them refuses it there),
// nothing when no plugin's does. Acts on nothing.
std::optional<bool> subframeNavigationPolicy(TSRPluginRegistry& registry, const TSRURLRequest& request, int navigationType);

} // namespace tsr
