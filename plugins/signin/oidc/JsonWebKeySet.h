#pragma once

#include "base/Result.h"
#include "base/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace tsr::oidc {

// One public signing key of a provider, read from its JSON Web Key form (RFC 7517).
struct JsonWebKey {
    std::string keyId;
    // "RSA" or "EC" (P-256 only).
    std::string keyType;
    // The algorithm the key is for, when the set names one.
    std::optional<std::string> algorithm;
    std::shared_ptr<EVP_PKEY> key;
};

// A provider's published keys (its "jwks_uri" document). Keys this client cannot use
// (other types and curves, encryption keys, RSA keys under 2048 bits, malformed numbers)
// are left out, so one odd key never hides the others.
class JsonWebKeySet {
public:
    // Fails only when the document is not a key set at all.
    static Result<JsonWebKeySet> parse(const Value& document);

    // The keys that may have signed a token with this header: the key with the token's
    // "kid", or, for a token without one, every key of the algorithm's type.
    std::vector<const JsonWebKey*> candidates(const std::optional<std::string>& keyId, const std::string& algorithm) const;
    bool contains(const std::string& keyId) const;
    std::size_t size() const { return m_keys.size(); }

private:
    std::vector<JsonWebKey> m_keys;
};

// The key type an algorithm needs: "RSA" for RS256, "EC" for ES256, empty for any other.
std::string keyTypeForAlgorithm(const std::string& algorithm);

} // namespace tsr::oidc
