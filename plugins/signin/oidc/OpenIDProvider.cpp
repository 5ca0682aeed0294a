/*
 * Loads a provider's metadata and keys through OAuthHttp and uses them to check ID tokens. load()
 * fills m_metadata, which verifyIdToken() needs for the issuer and fetchKeys() for the address of
 * the keys; m_keys is filled by the first verification. verifyWithKeys() does the check itself and
 * tells through unknownKey whether fresh keys could help. Requests hold only a weak pointer, so
 * the object must be owned by a shared_ptr, and a completion is not called once the provider is
 * gone.
 */
#include "plugins/signin/oidc/OpenIDProvider.h"

#include "plugins/signin/oidc/JsonWebToken.h"
#include "plugins/signin/oidc/OAuthHttp.h"
#include "plugins/signin/oidc/SignInError.h"

namespace tsr::oidc {

OpenIDProvider::OpenIDProvider(std::string discoveryURL, std::shared_ptr<OAuthHttp> http)
    : m_discoveryURL(std::move(discoveryURL))
    , m_http(std::move(http))
{
}

std::vector<std::string> OpenIDProvider::acceptedIssuers(const std::string& issuer)
{
    std::vector<std::string> issuers { issuer };
    if (issuer == "https://accounts.google.com")
        issuers.push_back("accounts.google.com");
    return issuers;
}

void OpenIDProvider::load(MetadataCompletion completion)
{
    // Kept metadata completes inside this call, while a fetched document completes later, so
    // callers must be ready for both.
    if (m_metadata) {
        completion(*m_metadata);
        return;
    }
    if (!isProtectedEndpoint(m_discoveryURL)) {
        completion(signInError(SignInErrorCode::NotConfigured,
            "The sign-in provider's discovery address must be an HTTPS address (or HTTP on this machine)."));
        return;
    }
    std::weak_ptr<OpenIDProvider> weak = weak_from_this();
    m_http->getJSON(m_discoveryURL, std::nullopt, [weak, completion = std::move(completion)](Result<Value> document) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!document) {
            completion(document.error());
            return;
        }
        auto metadata = ProviderMetadata::parse(*document, self->m_discoveryURL);
        // Only metadata that parsed is kept, so after a failure the next load() fetches again.
        if (metadata)
            self->m_metadata = metadata.value();
        completion(std::move(metadata));
    });
}

// Reads m_metadata without a test, so it may be called only after a successful load().
void OpenIDProvider::fetchKeys(std::function<void(Result<void>)> completion)
{
    std::weak_ptr<OpenIDProvider> weak = weak_from_this();
    m_http->getJSON(m_metadata->jwksURI, std::nullopt, [weak, completion = std::move(completion)](Result<Value> document) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!document) {
            completion(document.error());
            return;
        }
        auto keys = JsonWebKeySet::parse(*document);
        if (!keys) {
            completion(keys.error());
            return;
        }
        // The new set replaces the old one as a whole, which also drops keys the provider has
        // withdrawn. The failures above return earlier and leave the kept set as it was.
        self->m_keys = std::move(keys.value());
        completion({});
    });
}

// Needs m_keys to be set. unknownKey becomes true only when no key fits the token; an unaccepted
// algorithm, a bad signature or a refused claim leaves it false, because new keys are not the
// answer to those.
Result<Value> OpenIDProvider::verifyWithKeys(const std::string& idToken, const IdTokenExpectations& expectations, bool& unknownKey) const
{
    unknownKey = false;
    auto token = JsonWebToken::parse(idToken);
    if (!token)
        return token.error();
    const std::string algorithm = token->algorithm();
    if (keyTypeForAlgorithm(algorithm).empty())
        return signInError(SignInErrorCode::InvalidResponse, "The ID token was refused: its signature algorithm is not accepted.");
    const auto candidates = m_keys->candidates(token->keyId(), algorithm);
    if (candidates.empty()) {
        unknownKey = true;
        return signInError(SignInErrorCode::InvalidResponse, "The ID token was refused: it was signed with a key the provider does not publish.");
    }
    bool verified = false;
    // A token without a key id can have several candidates, and one that verifies is enough; the
    // rest are then not tried.
    for (const JsonWebKey* key : candidates)
        verified = verified || token->verifySignature(*key);
    if (!verified)
        return signInError(SignInErrorCode::InvalidResponse, "The ID token was refused: its signature does not verify.");
    // The claims are judged only after the signature holds, so nothing in them is acted on before
    // their origin is proven.
    auto checked = checkIdTokenClaims(token->claims(), expectations);
    if (!checked)
        return checked.error();
    return token->claims();
}

void OpenIDProvider::verifyIdToken(const std::string& idToken, IdTokenExpectations expectations, ClaimsCompletion completion)
{
    if (!m_metadata) {
        completion(signInError(SignInErrorCode::Unknown, "The sign-in provider was not loaded."));
        return;
    }
    expectations.issuers = acceptedIssuers(m_metadata->issuer);
    const bool keysWereKept = m_keys.has_value();
    if (keysWereKept) {
        bool unknownKey = false;
        auto claims = verifyWithKeys(idToken, expectations, unknownKey);
        // Success and every failure but an unknown key end here without a request. If the kept set
        // has k1 and the token names k2, the keys are fetched once more.
        if (claims || !unknownKey) {
            completion(std::move(claims));
            return;
        }
    }
    std::weak_ptr<OpenIDProvider> weak = weak_from_this();
    fetchKeys([weak, idToken, expectations = std::move(expectations), completion = std::move(completion)](Result<void> fetched) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!fetched) {
            completion(fetched.error());
            return;
        }
        bool unknownKey = false;
        // This second result is final, whatever unknownKey says, so a token with an invented key
        // id costs one fetch per call and cannot start a loop.
        completion(self->verifyWithKeys(idToken, expectations, unknownKey));
    });
}

} // namespace tsr::oidc
