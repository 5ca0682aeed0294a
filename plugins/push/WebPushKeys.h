#pragma once

#include "base/Result.h"
#include "base/Value.h"

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

namespace tsr {

// The receiving side's Web Push keys: a P-256 key pair and the 16-byte authentication secret.
// The public key (65 bytes, uncompressed) and the secret go to the application server with
// the endpoint; the private key never leaves this process and the key store.
class WebPushKeys {
public:
    static constexpr std::size_t kPublicKeySize = 65;
    static constexpr std::size_t kPrivateKeySize = 32;
    static constexpr std::size_t kAuthSecretSize = 16;

    // A new key pair and secret from the system's random source.
    static Result<WebPushKeys> generate();
    // Keys from a stored private key (the 32-byte scalar) and secret; the public key is
    // computed. Fails for a scalar that is no valid private key or a secret of another size.
    static Result<WebPushKeys> fromPrivateKey(const Bytes& privateKey, const Bytes& authSecret);

    const Bytes& publicKey() const { return m_publicKey; }
    const Bytes& authSecret() const { return m_authSecret; }
    // The 32-byte scalar, for the key store only.
    Bytes privateKey() const;
    EVP_PKEY* key() const { return m_key.get(); }

private:
    std::shared_ptr<EVP_PKEY> m_key;
    Bytes m_publicKey;
    Bytes m_authSecret;
};

// A P-256 public key from its 65-byte uncompressed form; nothing when the bytes are no point
// on the curve.
std::shared_ptr<EVP_PKEY> webPushPublicKey(const std::uint8_t* point, std::size_t size);

} // namespace tsr
