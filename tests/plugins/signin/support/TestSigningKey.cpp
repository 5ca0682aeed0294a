/*
 * Makes key pairs with OpenSSL, publishes their public half as a JSON Web Key and signs claims
 * into compact tokens. m_algorithm, set by the factory that made the key, decides the branch in
 * both publicJwk() and sign(). The two must agree on number widths: EC coordinates and signature
 * halves are always 32 bytes. OpenSSL failures that are checked throw std::runtime_error.
 */
#include "TestSigningKey.h"

#include "plugins/signin/oidc/Base64Url.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <stdexcept>

namespace tsr::signin_testing {

namespace {

// With padTo 0 the number takes its shortest form: the usual RSA exponent 65537 is the bytes 01 00
// 01, "AQAB". A P-256 coordinate needs padTo 32, or one with a leading zero byte would come out
// too short.
std::string bignumParameter(EVP_PKEY* key, const char* name, int padTo = 0)
{
    // Starting from null makes OpenSSL allocate the number, which then has to be freed here.
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1)
        throw std::runtime_error("cannot read a key parameter");
    Bytes bytes(padTo ? padTo : BN_num_bytes(number));
    BN_bn2binpad(number, bytes.data(), static_cast<int>(bytes.size()));
    BN_free(number);
    return oidc::base64UrlEncode(bytes);
}

} // namespace

TestSigningKey TestSigningKey::rsa(std::string keyId)
{
    TestSigningKey key;
    key.m_keyId = std::move(keyId);
    key.m_algorithm = "RS256";
    // The shared pointer frees the pair with OpenSSL's own function, and copies of a
    // TestSigningKey share one pair.
    key.m_key.reset(EVP_RSA_gen(2048), EVP_PKEY_free);
    if (!key.m_key)
        throw std::runtime_error("cannot make an RSA key");
    return key;
}

TestSigningKey TestSigningKey::ec(std::string keyId)
{
    TestSigningKey key;
    key.m_keyId = std::move(keyId);
    key.m_algorithm = "ES256";
    key.m_key.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!key.m_key)
        throw std::runtime_error("cannot make an EC key");
    return key;
}

Value TestSigningKey::publicJwk() const
{
    Value jwk = { { "kid", m_keyId }, { "use", "sig" }, { "alg", m_algorithm } };
    if (m_algorithm == "RS256") {
        jwk["kty"] = "RSA";
        jwk["n"] = bignumParameter(m_key.get(), OSSL_PKEY_PARAM_RSA_N);
        jwk["e"] = bignumParameter(m_key.get(), OSSL_PKEY_PARAM_RSA_E);
    } else {
        jwk["kty"] = "EC";
        jwk["crv"] = "P-256";
        jwk["x"] = bignumParameter(m_key.get(), OSSL_PKEY_PARAM_EC_PUB_X, 32);
        jwk["y"] = bignumParameter(m_key.get(), OSSL_PKEY_PARAM_EC_PUB_Y, 32);
    }
    return jwk;
}

std::string TestSigningKey::sign(const Value& claims, const std::string* keyIdInHeader) const
{
    // Naming another key's id changes only the header, not the key that signs, so a token can
    // claim a key that did not sign it.
    const Value header = { { "alg", m_algorithm }, { "kid", keyIdInHeader ? *keyIdInHeader : m_keyId }, { "typ", "JWT" } };
    const std::string input = oidc::base64UrlEncode(header.dump()) + "." + oidc::base64UrlEncode(claims.dump());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t length = 0;
    // The call without a buffer only asks for the largest possible length.
    if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, m_key.get()) != 1
        || EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1)
        throw std::runtime_error("cannot sign");
    Bytes signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1)
        throw std::runtime_error("cannot sign");
    // A DER-encoded ECDSA signature varies in size, so the buffer is cut to the length really
    // written before it is parsed.
    signature.resize(length);
    if (m_algorithm == "ES256") {
        // JWS carries r and s as two 32-byte numbers, not OpenSSL's DER.
        const unsigned char* der = signature.data();
        ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &der, static_cast<long>(signature.size()));
        Bytes raw(64);
        BN_bn2binpad(ECDSA_SIG_get0_r(parsed), raw.data(), 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(parsed), raw.data() + 32, 32);
        ECDSA_SIG_free(parsed);
        signature = std::move(raw);
    }
    return input + "." + oidc::base64UrlEncode(signature);
}

} // namespace tsr::signin_testing
