#pragma once

#include "base/Value.h"

#include <optional>
#include <string>

namespace tsr {

class OneSignalClient;

// The wrapper type the client is told, so the service knows which shell it runs in.
inline constexpr const char* kOneSignalWrapperType = "tessara";

// Initialises the client: wrapper type "tessara", the application id (nothing when none is
// given), then the launch options (null when there are none). The launch hook calls it with
// the launch options and no id; the page's "init" with no options and its id.
void initOneSignalObject(OneSignalClient& client, const Value& launchOptions, const std::optional<std::string>& appId);

// {"from": from, "to": to} with the value under oldKey moved to newKey in both
// dictionaries (nothing is moved from a dictionary without oldKey).
Value renameStateChangesKey(const Value& from, const Value& to, const std::string& oldKey, const std::string& newKey);

} // namespace tsr
