#pragma once

#include "base/Result.h"
#include "base/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace tsr::oidc {

struct JsonWebKey;

// A signed JSON Web Token in its compact form (header.payload.signature, RFC 7519). Only
// the signature algorithms RS256 and ES256 are accepted; "none" and the shared-secret
// algorithms can never verify.
class JsonWebToken {
public:
    // Splits and decodes the three parts; the header and payload must be JSON objects.
    static Result<JsonWebToken> parse(std::string_view compact);

    const Value& header() const { return m_header; }
    const Value& claims() const { return m_claims; }
    // The header's "alg" ("" when absent) and "kid".
    std::string algorithm() const;
    std::optional<std::string> keyId() const;

    // True when the token's signature was made by the key, with the token's algorithm,
    // and the key is of that algorithm's type.
    bool verifySignature(const JsonWebKey& key) const;

private:
    Value m_header;
    Value m_claims;
    std::string m_signingInput;
    Bytes m_signature;
};

} // namespace tsr::oidc
