#pragma once

#include "base/Result.h"
#include "base/Value.h"
#include "plugins/signin/oidc/IdTokenClaims.h"
#include "plugins/signin/oidc/JsonWebKeySet.h"
#include "plugins/signin/oidc/ProviderMetadata.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tsr::oidc {

class OAuthHttp;

// One OpenID Connect provider, known by the address of its discovery document: its
// metadata and its signing keys, fetched on first use and kept, and the check of the ID
// tokens it issues. Keys are fetched again once when a token names a key the kept set
// lacks (the provider rotates its keys). Main thread only.
class OpenIDProvider : public std::enable_shared_from_this<OpenIDProvider> {
public:
    using MetadataCompletion = std::function<void(Result<ProviderMetadata>)>;
    using ClaimsCompletion = std::function<void(Result<Value>)>;

    OpenIDProvider(std::string discoveryURL, std::shared_ptr<OAuthHttp> http);

    const std::string& discoveryURL() const { return m_discoveryURL; }
    std::shared_ptr<OAuthHttp> http() const { return m_http; }
    // The metadata once loaded.
    const std::optional<ProviderMetadata>& metadata() const { return m_metadata; }

    // Loads the discovery document unless it was loaded before.
    void load(MetadataCompletion completion);

    // Verifies the token's signature against the provider's keys and its claims against
    // the expectations (the accepted issuers are the provider's own, filled in here), and
    // gives its claims. load() must have succeeded first.
    void verifyIdToken(const std::string& idToken, IdTokenExpectations expectations, ClaimsCompletion completion);

    // The "iss" values a token of this issuer may carry: itself and, for Google, the
    // legacy spelling without a scheme.
    static std::vector<std::string> acceptedIssuers(const std::string& issuer);

private:
    void fetchKeys(std::function<void(Result<void>)> completion);
    Result<Value> verifyWithKeys(const std::string& idToken, const IdTokenExpectations& expectations, bool& unknownKey) const;

    std::string m_discoveryURL;
    std::shared_ptr<OAuthHttp> m_http;
    std::optional<ProviderMetadata> m_metadata;
    std::optional<JsonWebKeySet> m_keys;
};

} // namespace tsr::oidc
