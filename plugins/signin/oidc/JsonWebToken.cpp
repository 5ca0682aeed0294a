/*
 * Takes a compact token apart and checks its signature with OpenSSL. parse() keeps the decoded
 * header and claims for reading, and beside them the original text of the first two parts, which
 * is what the signature covers. verifySignature() compares the header's algorithm with the key
 * before any cryptography, and brings ES256 signatures into the form OpenSSL expects. Parsing
 * proves nothing about the origin of the claims; that takes a successful verifySignature().
 */
#include "plugins/signin/oidc/JsonWebToken.h"

#include "plugins/signin/oidc/Base64Url.h"
#include "plugins/signin/oidc/JsonWebKeySet.h"
#include "plugins/signin/oidc/SignInError.h"

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

namespace tsr::oidc {

namespace {

constexpr std::size_t kES256SignatureSize = 64;

std::optional<Value> decodeObject(std::string_view part)
{
    auto bytes = base64UrlDecode(part);
    if (!bytes)
        return std::nullopt;
    // Parsing runs with exceptions off; malformed text gives a discarded value, which fails the
    // object test below.
    Value value = Value::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!value.is_object())
        return std::nullopt;
    return value;
}

// JWS writes an ECDSA signature as the two 32-byte numbers r and s; OpenSSL verifies the
// DER form.
std::optional<Bytes> derFromRawEcdsa(const Bytes& raw)
{
    if (raw.size() != kES256SignatureSize)
        return std::nullopt;
    ECDSA_SIG* signature = ECDSA_SIG_new();
    if (!signature)
        return std::nullopt;
    BIGNUM* r = BN_bin2bn(raw.data(), kES256SignatureSize / 2, nullptr);
    BIGNUM* s = BN_bin2bn(raw.data() + kES256SignatureSize / 2, kES256SignatureSize / 2, nullptr);
    // On success the signature object owns r and s, and freeing it frees them. Until then they
    // must be freed one by one; BN_free() accepts null.
    if (!r || !s || ECDSA_SIG_set0(signature, r, s) != 1) {
        BN_free(r);
        BN_free(s);
        ECDSA_SIG_free(signature);
        return std::nullopt;
    }
    unsigned char* der = nullptr;
    // With a null pointer passed in, OpenSSL allocates the output itself, hence the copy and
    // OPENSSL_free() below. The length varies, up to 72 bytes, because DER drops leading zeros and
    // adds a zero byte before a set top bit.
    const int length = i2d_ECDSA_SIG(signature, &der);
    ECDSA_SIG_free(signature);
    if (length <= 0)
        return std::nullopt;
    Bytes bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

} // namespace

Result<JsonWebToken> JsonWebToken::parse(std::string_view compact)
{
    const auto first = compact.find('.');
    const auto second = first == std::string_view::npos ? first : compact.find('.', first + 1);
    // Exactly two dots are required: "a.b.c" has them at 1 and 3, which makes "a.b" the signed
    // text.
    if (second == std::string_view::npos || compact.find('.', second + 1) != std::string_view::npos)
        return signInError(SignInErrorCode::InvalidResponse, "The ID token is not a signed JSON Web Token.");
    auto header = decodeObject(compact.substr(0, first));
    auto claims = decodeObject(compact.substr(first + 1, second - first - 1));
    auto signature = base64UrlDecode(compact.substr(second + 1));
    if (!header || !claims || !signature)
        return signInError(SignInErrorCode::InvalidResponse, "The ID token is not a signed JSON Web Token.");
    JsonWebToken token;
    token.m_header = std::move(*header);
    token.m_claims = std::move(*claims);
    // The text is kept as received, since encoding the parsed JSON again could give other bytes
    // and the signature would no longer match.
    token.m_signingInput = std::string(compact.substr(0, second));
    token.m_signature = std::move(*signature);
    return token;
}

std::string JsonWebToken::algorithm() const
{
    auto found = m_header.find("alg");
    return found != m_header.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<std::string> JsonWebToken::keyId() const
{
    auto found = m_header.find("kid");
    if (found == m_header.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

bool JsonWebToken::verifySignature(const JsonWebKey& key) const
{
    const std::string alg = algorithm();
    // The header's algorithm is chosen by whoever wrote the token, so it must fit the type of the
    // key, and below also the algorithm the key is bound to, if there is one.
    if (!key.key || keyTypeForAlgorithm(alg).empty() || keyTypeForAlgorithm(alg) != key.keyType)
        return false;
    if (key.algorithm && *key.algorithm != alg)
        return false;
    Bytes signature = m_signature;
    if (alg == "ES256") {
        auto der = derFromRawEcdsa(m_signature);
        if (!der)
            return false;
        signature = std::move(*der);
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.key.get()) != 1)
        return false;
    // Both accepted algorithms hash with SHA-256, and the key's type selects RSA or ECDSA. Only 1
    // means a match; 0 is a mismatch and errors can be negative, so the result must not be used as
    // a boolean.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
               reinterpret_cast<const unsigned char*>(m_signingInput.data()), m_signingInput.size())
        == 1;
}

} // namespace tsr::oidc
