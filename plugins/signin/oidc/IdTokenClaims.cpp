/*
 * Decides whether the claims of an ID token fit this sign-in. checkIdTokenClaims() runs its checks
 * one after another and returns at the first that fails, so an error names a single cause. The
 * small readers above it give nothing for a claim that is missing or of the wrong JSON type, and
 * the checks take that as a refusal, except for an "azp" left out by a token with this application
 * as its one audience. No state is kept; the current time comes in with the expectations.
 */
#include "plugins/signin/oidc/IdTokenClaims.h"

#include "plugins/signin/oidc/SignInError.h"

#include <algorithm>

namespace tsr::oidc {

namespace {

Error refused(const std::string& why) { return signInError(SignInErrorCode::InvalidResponse, "The ID token was refused: " + why); }

std::optional<std::string> text(const Value& claims, const char* name)
{
    auto found = claims.find(name);
    if (found == claims.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::optional<double> seconds(const Value& claims, const char* name)
{
    auto found = claims.find(name);
    if (found == claims.end() || !found->is_number())
        return std::nullopt;
    return found->get<double>();
}

// "aud" may be one string or an array; both become a list, so "app" and ["app"] are checked alike.
// A missing claim gives an empty list, which matches no client id.
std::vector<std::string> audiences(const Value& claims)
{
    std::vector<std::string> list;
    auto found = claims.find("aud");
    if (found == claims.end())
        return list;
    if (found->is_string())
        list.push_back(found->get<std::string>());
    else if (found->is_array()) {
        for (const auto& entry : *found) {
            if (entry.is_string())
                list.push_back(entry.get<std::string>());
        }
    }
    return list;
}

bool contains(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

Result<void> checkIdTokenClaims(const Value& claims, const IdTokenExpectations& expectations)
{
    const auto issuer = text(claims, "iss");
    if (!issuer || !contains(expectations.issuers, *issuer))
        return refused("it was not issued by the provider.");

    const auto audience = audiences(claims);
    const auto authorizedParty = text(claims, "azp");
    if (contains(audience, expectations.clientId)) {
        // A token for several audiences must name the party it was issued to.
        if ((audience.size() > 1 && !authorizedParty) || (authorizedParty && *authorizedParty != expectations.clientId))
            return refused("it was issued to another application.");
    } else if (expectations.serverClientId && contains(audience, *expectations.serverClientId)) {
        // With the server as audience, "azp" is required even for a single audience, since "aud"
        // alone does not show that the token was issued to this application.
        if (!authorizedParty || *authorizedParty != expectations.clientId)
            return refused("it was issued to another application.");
    } else {
        return refused("it is meant for another application.");
    }

    const auto subject = text(claims, "sub");
    if (!subject || subject->empty())
        return refused("it names no user.");

    const double now = std::chrono::duration<double>(expectations.now.time_since_epoch()).count();
    const double leeway = static_cast<double>(expectations.leeway.count());
    const auto expiry = seconds(claims, "exp");
    // Leeway widens both time limits: with 120 seconds and a now of 1000, an "exp" of 881 passes
    // and 880 is refused, while an "iat" of 1120 passes and 1121 is refused.
    if (!expiry || now >= *expiry + leeway)
        return refused("it has expired.");
    const auto issuedAt = seconds(claims, "iat");
    if (!issuedAt || *issuedAt > now + leeway)
        return refused("its issue time is in the future.");

    if (expectations.nonce) {
        const auto nonce = text(claims, "nonce");
        if (!nonce || *nonce != *expectations.nonce)
            return refused("it does not answer this sign-in (nonce).");
    }
    return {};
}

} // namespace tsr::oidc
