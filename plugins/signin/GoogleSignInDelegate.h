#pragma once

#include "plugins/signin/GoogleSignInUser.h"

#include <memory>
#include <optional>
#include <string>

namespace tsr {

class GoogleSignInScreen;

// Why a Google sign-in failed. The page is only told the description.
struct GoogleSignInError {
    int code = 0;
    std::string localizedDescription;
};

// What the sign-in library calls back, on the main thread.
class GoogleSignInDelegate {
public:
    virtual ~GoogleSignInDelegate() = default;
    // The outcome of a sign-in or of a silent restoration: a user, or an error.
    virtual void didSignInForUser(const std::optional<GoogleSignInUser>& user, const std::optional<GoogleSignInError>& error) = 0;
    // Show the library's sign-in screen.
    virtual void presentSignInScreen(const std::shared_ptr<GoogleSignInScreen>& screen) = 0;
    // Take it away again.
    virtual void dismissSignInScreen(const std::shared_ptr<GoogleSignInScreen>& screen) = 0;
};

} // namespace tsr
