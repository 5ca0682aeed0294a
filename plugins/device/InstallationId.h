#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tsr {

// The identifier an application installation shows the page as its device "uuid".
class InstallationId {
public:
    // Stable for one user, machine and application, and telling none of them: the first
    // 16 bytes of HMAC-SHA256 keyed with the machine id over the bundle identifier and the
    // user's id, with the bits of a random (version 4) UUID set, written as an upper-case
    // UUID. Different bundles, users or machines get unrelated values, and the machine id
    // cannot be read back from it.
    static std::string derive(std::string_view machineId, std::string_view bundleIdentifier, unsigned userId);
    // A new random upper-case UUID, for a machine without a readable machine id.
    static std::string random();
};

} // namespace tsr
