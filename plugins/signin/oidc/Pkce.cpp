/*
 * Makes the pair of secrets for one sign-in: random text becomes the verifier, and the challenge
 * is computed from that text's characters, not from the random bytes behind it.
 */
#include "plugins/signin/oidc/Pkce.h"

#include "plugins/signin/oidc/Base64Url.h"

#include <openssl/sha.h>

namespace tsr::oidc {

Pkce Pkce::generate()
{
    Pkce pkce;
    pkce.verifier = randomURLSafeText(32);
    pkce.challenge = challengeFor(pkce.verifier);
    return pkce;
}

std::string Pkce::challengeFor(std::string_view verifier)
{
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64UrlEncode(digest, sizeof digest);
}

} // namespace tsr::oidc
