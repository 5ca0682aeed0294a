#pragma once

#include "base/Result.h"
#include "base/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace tsr::oidc {

// The parts of a provider's discovery document (OpenID Connect Discovery 1.0) the client
// uses.
struct ProviderMetadata {
    std::string issuer;
    std::string authorizationEndpoint;
    std::string tokenEndpoint;
    std::string jwksURI;
    std::optional<std::string> userinfoEndpoint;
    std::optional<std::string> revocationEndpoint;

    // Reads the document fetched from discoveryURL. The issuer must be the address the
    // document was fetched from without "/.well-known/openid-configuration", and every
    // endpoint must be protected (see isProtectedEndpoint), so a document cannot send
    // codes or tokens anywhere in the clear.
    static Result<ProviderMetadata> parse(const Value& document, std::string_view discoveryURL);
};

// HTTPS, or plain HTTP to this machine's loopback address (127.0.0.1, [::1], localhost),
// which never leaves the machine.
bool isProtectedEndpoint(std::string_view url);

inline constexpr std::string_view kDiscoverySuffix = "/.well-known/openid-configuration";

} // namespace tsr::oidc
