#pragma once

#include <string>
#include <string_view>

namespace tsr::oidc {

// Proof Key for Code Exchange (RFC 7636) with the S256 method: the verifier stays in this
// process, the authorization request carries only its SHA-256 digest, so an authorization
// code caught on its way back is useless to anyone else.
struct Pkce {
    std::string verifier;
    std::string challenge;

    static constexpr const char* method = "S256";

    // A fresh verifier of 43 characters (32 random bytes) and its challenge.
    static Pkce generate();
    // BASE64URL(SHA-256(verifier)).
    static std::string challengeFor(std::string_view verifier);
};

} // namespace tsr::oidc
