#pragma once

#include "plugins/signin/AppleAuthorizationError.h"
#include "plugins/signin/AppleIDCredential.h"
#include "plugins/signin/AppleIDRequest.h"
#include "plugins/signin/AppleSignInSettings.h"

#include <functional>
#include <variant>

namespace tsr {

// Sign in with Apple as the SignInWithApple plugin uses it: one request performed, one
// outcome delivered. The desktop's implementation is AppleWebAuthorization; tests use a
// fake. Main thread only.
class AppleIDAuthorization {
public:
    using Outcome = std::variant<AppleIDCredential, AppleAuthorizationError>;
    using Completion = std::function<void(const Outcome&)>;

    virtual ~AppleIDAuthorization() = default;
    // Runs the request; the completion is called once, on the main thread, on a later turn
    // of the loop. A request made while another runs replaces it, and the earlier one is
    // never answered.
    virtual void performRequest(const AppleIDRequest& request, const AppleSignInSettings& settings, Completion completion) = 0;
};

} // namespace tsr
