#pragma once

#include <string>

namespace tsr {

// Where the web sign-in runs: the application's identifier with Apple (a Services ID), the
// return URL registered with it, and Apple's discovery document.
struct AppleSignInSettings {
    std::string servicesID;
    std::string redirectURI;
    std::string discoveryURL;
};

} // namespace tsr
