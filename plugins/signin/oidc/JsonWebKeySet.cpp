/*
 * Turns a provider's JSON key set into OpenSSL public keys and picks those that fit a token.
 * parse() walks the entries and hands RSA and EC ones to their builders, which both finish in
 * keyFromParameters(), where the key is made and checked. A builder reports failure as a null key
 * and parse() drops that entry, so each stored entry holds a key. candidates() later selects among
 * them by type, algorithm and key id.
 */
#include "plugins/signin/oidc/JsonWebKeySet.h"

#include "plugins/signin/oidc/Base64Url.h"
#include "plugins/signin/oidc/SignInError.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace tsr::oidc {

namespace {

constexpr int kMinimumRsaBits = 2048;
constexpr std::size_t kP256CoordinateSize = 32;

using ParamBuilderPtr = std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)>;
using BignumPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using KeyContextPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// A value that decodes to no bytes counts as missing, so the builders get at least one byte for
// each number.
std::optional<Bytes> member(const Value& key, const char* name)
{
    auto found = key.find(name);
    if (found == key.end() || !found->is_string())
        return std::nullopt;
    auto bytes = base64UrlDecode(found->get<std::string>());
    if (!bytes || bytes->empty())
        return std::nullopt;
    return bytes;
}

std::shared_ptr<EVP_PKEY> keyFromParameters(const char* type, OSSL_PARAM* parameters)
{
    KeyContextPtr context(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, parameters) != 1)
        return nullptr;
    // The shared pointer takes ownership before the check, so the key is freed when the check
    // fails.
    std::shared_ptr<EVP_PKEY> owned(key, EVP_PKEY_free);
    // A point that is not on the curve, or an RSA modulus that makes no sense, is refused
    // here rather than at the first signature.
    KeyContextPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), EVP_PKEY_CTX_free);
    if (!check || EVP_PKEY_public_check(check.get()) != 1)
        return nullptr;
    return owned;
}

std::shared_ptr<EVP_PKEY> rsaKey(const Value& json)
{
    auto modulus = member(json, "n");
    auto exponent = member(json, "e");
    if (!modulus || !exponent)
        return nullptr;
    BignumPtr n(BN_bin2bn(modulus->data(), static_cast<int>(modulus->size()), nullptr), BN_free);
    BignumPtr e(BN_bin2bn(exponent->data(), static_cast<int>(exponent->size()), nullptr), BN_free);
    // BN_num_bits() counts from the highest set bit, not by byte length: 256 bytes starting with
    // 0x7F make 2047 bits and are refused, while 0x80 in front makes 2048 and passes.
    if (!n || !e || BN_num_bits(n.get()) < kMinimumRsaBits)
        return nullptr;
    ParamBuilderPtr builder(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    // The builder keeps references to the numbers until OSSL_PARAM_BLD_to_param() copies them, so
    // n and e must outlive that call.
    if (!builder || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1
        || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
        return nullptr;
    ParamsPtr parameters(OSSL_PARAM_BLD_to_param(builder.get()), OSSL_PARAM_free);
    return parameters ? keyFromParameters("RSA", parameters.get()) : nullptr;
}

std::shared_ptr<EVP_PKEY> p256Key(const Value& json)
{
    auto curve = json.find("crv");
    if (curve == json.end() || *curve != "P-256")
        return nullptr;
    auto x = member(json, "x");
    auto y = member(json, "y");
    // The coordinates are joined below without separators, so each must have its full 32 bytes,
    // leading zeros included; a shorter one would shift the bytes after it.
    if (!x || !y || x->size() != kP256CoordinateSize || y->size() != kP256CoordinateSize)
        return nullptr;
    // The uncompressed form of a curve point: the marker 0x04, then x, then y, 65 bytes together.
    Bytes point { 0x04 };
    point.insert(point.end(), x->begin(), x->end());
    point.insert(point.end(), y->begin(), y->end());
    ParamBuilderPtr builder(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    // prime256v1 is OpenSSL's name for P-256, and the length 0 makes the builder measure the
    // string itself. The point is held by reference, so it too must live until the conversion
    // below.
    if (!builder || OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1
        || OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1)
        return nullptr;
    ParamsPtr parameters(OSSL_PARAM_BLD_to_param(builder.get()), OSSL_PARAM_free);
    return parameters ? keyFromParameters("EC", parameters.get()) : nullptr;
}

std::optional<std::string> textMember(const Value& json, const char* name)
{
    auto found = json.find(name);
    if (found == json.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace

std::string keyTypeForAlgorithm(const std::string& algorithm)
{
    if (algorithm == "RS256")
        return "RSA";
    if (algorithm == "ES256")
        return "EC";
    return {};
}

Result<JsonWebKeySet> JsonWebKeySet::parse(const Value& document)
{
    auto keys = document.is_object() ? document.find("keys") : document.end();
    if (!document.is_object() || keys == document.end() || !keys->is_array())
        return signInError(SignInErrorCode::InvalidResponse, "The provider's key set is not a JSON Web Key Set.");
    JsonWebKeySet set;
    for (const Value& json : *keys) {
        if (!json.is_object())
            continue;
        // "use" is optional in a key set: a key without it is taken as a possible signing key.
        const auto use = textMember(json, "use");
        if (use && *use != "sig")
            continue;
        JsonWebKey key;
        key.keyId = textMember(json, "kid").value_or("");
        key.keyType = textMember(json, "kty").value_or("");
        key.algorithm = textMember(json, "alg");
        // An algorithm other than RS256 and ES256 has an empty key type, so an RSA key marked
        // RS384 is skipped here, just like an RSA key marked ES256.
        if (key.algorithm && keyTypeForAlgorithm(*key.algorithm) != key.keyType)
            continue;
        if (key.keyType == "RSA")
            key.key = rsaKey(json);
        else if (key.keyType == "EC")
            key.key = p256Key(json);
        if (key.key)
            set.m_keys.push_back(std::move(key));
    }
    return set;
}

// The pointers lead into m_keys, so use them only while this set lives unchanged. A key published
// without an id is stored with an empty one, so it is no candidate for a token that names a
// non-empty id.
std::vector<const JsonWebKey*> JsonWebKeySet::candidates(const std::optional<std::string>& keyId, const std::string& algorithm) const
{
    const std::string type = keyTypeForAlgorithm(algorithm);
    std::vector<const JsonWebKey*> found;
    if (type.empty())
        return found;
    for (const auto& key : m_keys) {
        if (key.keyType != type || (key.algorithm && *key.algorithm != algorithm))
            continue;
        if (keyId && key.keyId != *keyId)
            continue;
        found.push_back(&key);
    }
    return found;
}

// Compares ids alone; unlike candidates(), it ignores the key's type and algorithm.
bool JsonWebKeySet::contains(const std::string& keyId) const
{
    for (const auto& key : m_keys) {
        if (key.keyId == keyId)
            return true;
    }
    return false;
}

} // namespace tsr::oidc
