#pragma once

#include "base/Value.h"

#include <memory>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace tsr::signin_testing {

// A key pair a test provider signs ID tokens with: RSA 2048 (RS256) or P-256 (ES256).
class TestSigningKey {
public:
    static TestSigningKey rsa(std::string keyId);
    static TestSigningKey ec(std::string keyId);

    const std::string& keyId() const { return m_keyId; }
    const std::string& algorithm() const { return m_algorithm; }
    // The public half as a JSON Web Key, with "kid", "use" and "alg".
    Value publicJwk() const;
    // A compact JWS of the claims; the header carries this key's "alg" and the given "kid"
    // (this key's own unless another is named).
    std::string sign(const Value& claims, const std::string* keyIdInHeader = nullptr) const;

private:
    std::string m_keyId;
    std::string m_algorithm;
    std::shared_ptr<EVP_PKEY> m_key;
};

} // namespace tsr::signin_testing
