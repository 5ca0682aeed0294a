#pragma once

#include "base/Result.h"

#include <string>

namespace tsr::oidc {

// Why a step of a sign-in failed. The message is the text the user (or the page) is shown;
// it never holds a token, a code or a verifier.
enum class SignInErrorCode {
    Unknown = 1,
    // The application bundle lacks a setting the provider needs.
    NotConfigured,
    // The provider could not be reached, or answered with something other than its API.
    Network,
    // The provider answered with an OAuth error ("invalid_grant", ...).
    ProviderError,
    // A response failed a check: state, signature, issuer, audience, nonce, expiry.
    InvalidResponse,
    // The user cancelled, or closed the sign-in window.
    Cancelled,
    // The desktop's secret store could not be used.
    SecretStore,
    // Silent sign-in found no earlier sign-in to restore.
    NoPreviousSignIn,
};

inline Error signInError(SignInErrorCode code, std::string message)
{
    return Error::withCode(static_cast<int>(code), std::move(message));
}

inline SignInErrorCode signInErrorCode(const Error& error) { return static_cast<SignInErrorCode>(error.code); }

} // namespace tsr::oidc
