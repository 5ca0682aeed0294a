#pragma once

#include "core/TSRURLRequest.h"

namespace tsr {

class TSRPluginRegistry;

// Decides whether the main web view may load a request. Every registered plugin with a
// navigation policy hook is asked in registration order until one refuses; if none has a
// hook, file URLs load and anything else is posted as an open-URL notification and refused.
bool decideNavigationPolicy(TSRPluginRegistry& registry, const TSRURLRequest& request, int navigationType);

} // namespace tsr
