#pragma once

#include "base/Result.h"
#include "base/Value.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tsr::oidc {

// What an ID token must say to be accepted (OpenID Connect Core, section 3.1.3.7).
struct IdTokenExpectations {
    // Accepted "iss" values: the provider's issuer (and any legacy spelling of it).
    std::vector<std::string> issuers;
    // This application's client id: the audience, or the authorized party when the token
    // was made for a server of the application (below).
    std::string clientId;
    // A server client id the token may be addressed to instead ("aud"), in which case its
    // "azp" must name this application.
    std::optional<std::string> serverClientId;
    // The nonce sent with the authorization request; nothing for tokens from a refresh,
    // which carry none.
    std::optional<std::string> nonce;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    // Clock difference tolerated between this machine and the provider.
    std::chrono::seconds leeway { 120 };
};

// Checks the claims of a token whose signature has already been verified: issuer,
// audience and authorized party, subject, expiry, issue time and nonce. The error message
// says which check failed, never what the token held.
Result<void> checkIdTokenClaims(const Value& claims, const IdTokenExpectations& expectations);

} // namespace tsr::oidc
