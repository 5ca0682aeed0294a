#pragma once

#include <optional>
#include <string>

namespace tsr {

// Codes of a failed authorization, as Apple's own framework numbers them.
namespace AppleAuthorizationErrorCode {
inline constexpr long Unknown = 1000;
inline constexpr long Canceled = 1001;
inline constexpr long InvalidResponse = 1002;
inline constexpr long NotHandled = 1003;
inline constexpr long Failed = 1004;
} // namespace AppleAuthorizationErrorCode

struct AppleAuthorizationError {
    long code = 0;
    std::optional<std::string> localizedDescription;
    std::optional<std::string> localizedFailureReason;
};

} // namespace tsr
