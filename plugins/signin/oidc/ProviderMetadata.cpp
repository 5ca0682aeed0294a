/*
 * Turns a fetched discovery document into the endpoints the client works with, or into one
 * InvalidResponse error that names the first check to fail. The checks run from the document's
 * shape to its required members, then the issuer, then the protection of each address. Nothing is
 * returned half filled.
 */
#include "plugins/signin/oidc/ProviderMetadata.h"

#include "base/Text.h"
#include "base/Url.h"
#include "plugins/signin/oidc/SignInError.h"

namespace tsr::oidc {

namespace {

// A member that is absent, not a string or empty reads the same way: nothing. An empty
// "userinfo_endpoint" therefore counts as not offered, while an empty "token_endpoint" refuses the
// document.
std::optional<std::string> text(const Value& document, const char* name)
{
    auto found = document.find(name);
    if (found == document.end() || !found->is_string() || found->get<std::string>().empty())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace

bool isProtectedEndpoint(std::string_view text)
{
    auto url = Url::parse(text);
    if (!url || !url->hasHost() || url->host().empty())
        return false;
    const std::string scheme = toLower(url->scheme());
    if (scheme == "https")
        return true;
    // The host is compared whole, so a longer name that only begins with "localhost" does not pass
    // over plain HTTP.
    const std::string host = toLower(url->host());
    return scheme == "http" && (host == "127.0.0.1" || host == "::1" || host == "localhost");
}

Result<ProviderMetadata> ProviderMetadata::parse(const Value& document, std::string_view discoveryURL)
{
    auto invalid = [](const std::string& why) {
        return signInError(SignInErrorCode::InvalidResponse, "The provider's discovery document was refused: " + why);
    };
    if (!document.is_object())
        return invalid("it is not a JSON object.");
    ProviderMetadata metadata;
    auto issuer = text(document, "issuer");
    auto authorization = text(document, "authorization_endpoint");
    auto token = text(document, "token_endpoint");
    auto jwks = text(document, "jwks_uri");
    if (!issuer || !authorization || !token || !jwks)
        return invalid("it lacks the issuer, an endpoint or the key set address.");
    std::string expectedIssuer(discoveryURL);
    // The size test comes first because the subtraction after it would wrap around on a shorter
    // address. The suffix has 33 characters, so an address of 33 or fewer leaves no issuer and is
    // refused.
    if (expectedIssuer.size() <= kDiscoverySuffix.size()
        || expectedIssuer.compare(expectedIssuer.size() - kDiscoverySuffix.size(), kDiscoverySuffix.size(), kDiscoverySuffix) != 0)
        return invalid("its address does not end in " + std::string(kDiscoverySuffix) + ".");
    expectedIssuer.resize(expectedIssuer.size() - kDiscoverySuffix.size());
    // The match is exact: a difference in case or one extra trailing slash refuses the document.
    if (*issuer != expectedIssuer)
        return invalid("its issuer is not the address it was fetched from.");
    metadata.issuer = *issuer;
    metadata.authorizationEndpoint = *authorization;
    metadata.tokenEndpoint = *token;
    metadata.jwksURI = *jwks;
    metadata.userinfoEndpoint = text(document, "userinfo_endpoint");
    metadata.revocationEndpoint = text(document, "revocation_endpoint");
    for (const auto* endpoint : { &metadata.issuer, &metadata.authorizationEndpoint, &metadata.tokenEndpoint, &metadata.jwksURI })
        if (!isProtectedEndpoint(*endpoint))
            return invalid("an endpoint is neither HTTPS nor on this machine.");
    // An optional endpoint may be missing, but one that is present must pass the same check as the
    // required ones.
    for (const auto* endpoint : { &metadata.userinfoEndpoint, &metadata.revocationEndpoint })
        if (*endpoint && !isProtectedEndpoint(**endpoint))
            return invalid("an endpoint is neither HTTPS nor on this machine.");
    return metadata;
}

} // namespace tsr::oidc
