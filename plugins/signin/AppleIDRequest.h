#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tsr {

// What an Apple ID request may ask for.
enum class AppleIDScope { FullName, Email };

struct AppleIDRequest {
    // In the order asked for.
    std::vector<AppleIDScope> requestedScopes;
    // Text the application gets back in the credential; none when not set.
    std::optional<std::string> state;
};

} // namespace tsr
