/*
 * Makes, loads and exports P-256 key pairs with their authentication secret, and turns a peer's
 * raw point into an OpenSSL key. generate() only draws random bytes and hands them to
 * fromPrivateKey(), which checks the range and computes the public point, so new and stored keys
 * pass the same checks. That path and webPushPublicKey() both end in keyFromParameters(). The
 * result carries the public key both as bytes, for sending and key derivation, and inside the
 * OpenSSL key, for the key agreement.
 */
#include "plugins/push/WebPushKeys.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

namespace tsr {

namespace {

// The free function is a template argument, so these pointers carry no state of their own. Numbers
// are released with BN_clear_free, which wipes them first, because some of them hold private
// scalars.
template <auto Free> struct OpenSslFree {
    template <typename T> void operator()(T* pointer) const noexcept { Free(pointer); }
};
using BignumPtr = std::unique_ptr<BIGNUM, OpenSslFree<BN_clear_free>>;
using GroupPtr = std::unique_ptr<EC_GROUP, OpenSslFree<EC_GROUP_free>>;
using PointPtr = std::unique_ptr<EC_POINT, OpenSslFree<EC_POINT_free>>;
using ParamBuildPtr = std::unique_ptr<OSSL_PARAM_BLD, OpenSslFree<OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, OpenSslFree<OSSL_PARAM_free>>;
using ContextPtr = std::unique_ptr<EVP_PKEY_CTX, OpenSslFree<EVP_PKEY_CTX_free>>;

// The shared pointer remembers EVP_PKEY_free itself, so copies of a WebPushKeys share one OpenSSL
// key and the last copy frees it.
std::shared_ptr<EVP_PKEY> adoptKey(EVP_PKEY* key) { return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free); }

GroupPtr p256() { return GroupPtr(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)); }

// A key from OpenSSL parameters: the curve, the public point and, for a key pair, the scalar.
std::shared_ptr<EVP_PKEY> keyFromParameters(const Bytes& point, const BIGNUM* scalar)
{
    // The builder keeps pointers to the point and the scalar, not copies: both must stay alive
    // until OSSL_PARAM_BLD_to_param has run.
    ParamBuildPtr build(OSSL_PARAM_BLD_new());
    if (!build || !OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0)
        || !OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size())
        || (scalar && !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar)))
        return nullptr;
    ParamsPtr params(OSSL_PARAM_BLD_to_param(build.get()));
    ContextPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    // The selection must match what was pushed: a key pair when there is a scalar, otherwise a
    // public key alone.
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0
        || EVP_PKEY_fromdata(context.get(), &key, scalar ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    return adoptKey(key);
}

} // namespace

std::shared_ptr<EVP_PKEY> webPushPublicKey(const std::uint8_t* point, std::size_t size)
{
    // The size is tested first, so an empty input is never read. The leading 0x04 marks the
    // uncompressed form: 1 + 32 + 32 = 65 bytes.
    if (size != WebPushKeys::kPublicKeySize || point[0] != 0x04)
        return nullptr;
    // The point must lie on the curve: a key made from anything else would let a sender
    // probe the private key.
    auto group = p256();
    PointPtr decoded(group ? EC_POINT_new(group.get()) : nullptr);
    // Decoding fails for coordinates that do not satisfy the curve equation; the decoded point
    // serves only as this check, and the key is built from the original bytes.
    if (!decoded || EC_POINT_oct2point(group.get(), decoded.get(), point, size, nullptr) != 1)
        return nullptr;
    return keyFromParameters(Bytes(point, point + size), nullptr);
}

Result<WebPushKeys> WebPushKeys::generate()
{
    Bytes scalar(kPrivateKeySize);
    Bytes secret(kAuthSecretSize);
    auto group = p256();
    BignumPtr order(BN_new());
    if (!group || !order || !EC_GROUP_get_order(group.get(), order.get(), nullptr))
        return Error::withMessage("cannot set up the P-256 curve");
    // A scalar in [1, n-1]: drawn again in the (negligible) case it is not.
    for (int attempt = 0; attempt < 16; ++attempt) {
        if (RAND_priv_bytes(scalar.data(), static_cast<int>(scalar.size())) != 1)
            return Error::withMessage("no random bytes for a key");
        // If no draw passes, the last one still goes to fromPrivateKey(), which refuses it when it
        // is out of range.
        BignumPtr candidate(BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr));
        if (candidate && !BN_is_zero(candidate.get()) && BN_cmp(candidate.get(), order.get()) < 0)
            break;
    }
    if (RAND_priv_bytes(secret.data(), static_cast<int>(secret.size())) != 1)
        return Error::withMessage("no random bytes for the authentication secret");
    auto keys = fromPrivateKey(scalar, secret);
    // The key pair holds its own copy of the scalar by now, so this buffer is wiped whether or not
    // fromPrivateKey() succeeded.
    OPENSSL_cleanse(scalar.data(), scalar.size());
    return keys;
}

Result<WebPushKeys> WebPushKeys::fromPrivateKey(const Bytes& privateKey, const Bytes& authSecret)
{
    if (privateKey.size() != kPrivateKeySize)
        return Error::withMessage("a private key has 32 bytes");
    if (authSecret.size() != kAuthSecretSize)
        return Error::withMessage("an authentication secret has 16 bytes");
    auto group = p256();
    BignumPtr scalar(BN_secure_new());
    BignumPtr order(BN_new());
    if (!group || !scalar || !order || !BN_bin2bn(privateKey.data(), static_cast<int>(privateKey.size()), scalar.get())
        || !EC_GROUP_get_order(group.get(), order.get(), nullptr))
        return Error::withMessage("cannot read the private key");
    // Zero and multiples of the order n give the point at infinity, which has no 65-byte form; the
    // largest scalar accepted is n-1.
    if (BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), order.get()) >= 0)
        return Error::withMessage("the private key is out of range");

    PointPtr point(EC_POINT_new(group.get()));
    Bytes publicKey(kPublicKeySize);
    // The scalar is passed as the multiplier of the curve's generator, which gives the public
    // point; the other two arguments would add a second product and stay null.
    if (!point || !EC_POINT_mul(group.get(), point.get(), scalar.get(), nullptr, nullptr, nullptr)
        || EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, publicKey.data(), publicKey.size(),
               nullptr)
            != kPublicKeySize)
        return Error::withMessage("cannot compute the public key");

    WebPushKeys keys;
    keys.m_key = keyFromParameters(publicKey, scalar.get());
    if (!keys.m_key)
        return Error::withMessage("cannot make the key pair");
    keys.m_publicKey = std::move(publicKey);
    keys.m_authSecret = authSecret;
    return keys;
}

Bytes WebPushKeys::privateKey() const
{
    BIGNUM* scalar = nullptr;
    // With a null pointer passed in, OpenSSL allocates the number and the caller must free it,
    // hence the owning pointer below.
    if (!m_key || !EVP_PKEY_get_bn_param(m_key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &scalar))
        return {};
    BignumPtr owned(scalar);
    Bytes bytes(kPrivateKeySize);
    // Pads with zeros on the left, so a small scalar keeps its full size: 1 becomes 31 zero bytes
    // and 0x01. Without the padding fromPrivateKey() would refuse the stored key for its length.
    if (BN_bn2binpad(owned.get(), bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(kPrivateKeySize))
        return {};
    return bytes;
}

} // namespace tsr
