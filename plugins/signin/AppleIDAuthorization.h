#pragma once

#include "base/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tsr {

// What an Apple ID request may ask for.
enum class AppleIDScope { FullName, Email };

struct AppleIDRequest {
    // In the order asked for.
    std::vector<AppleIDScope> requestedScopes;
    // Text the application gets back in the credential; none when not set.
    std::optional<std::string> state;
};

// The parts of a person's name; any may be missing.
struct PersonNameComponents {
    std::optional<std::string> namePrefix;
    std::optional<std::string> givenName;
    std::optional<std::string> middleName;
    std::optional<std::string> familyName;
    std::optional<std::string> nameSuffix;
    std::optional<std::string> nickname;
    // How the name is pronounced, when known.
    std::shared_ptr<const PersonNameComponents> phoneticRepresentation;
};

// A successful Apple ID authorization.
struct AppleIDCredential {
    std::optional<std::string> user;
    std::optional<std::string> state;
    std::optional<PersonNameComponents> fullName;
    std::optional<std::string> email;
    std::optional<Bytes> identityToken;
    std::optional<Bytes> authorizationCode;
};

// Codes of a failed authorization, as Apple's own framework numbers them.
namespace AppleAuthorizationErrorCode {
inline constexpr long Unknown = 1000;
inline constexpr long Canceled = 1001;
inline constexpr long InvalidResponse = 1002;
inline constexpr long NotHandled = 1003;
inline constexpr long Failed = 1004;
} // namespace AppleAuthorizationErrorCode

struct AppleAuthorizationError {
    long code = 0;
    std::optional<std::string> localizedDescription;
    std::optional<std::string> localizedFailureReason;
};

// Where the web sign-in runs: the application's identifier with Apple (a Services ID), the
// return URL registered with it, and Apple's discovery document.
struct AppleSignInSettings {
    std::string servicesID;
    std::string redirectURI;
    std::string discoveryURL;
};

// Sign in with Apple as the SignInWithApple plugin uses it: one request performed, one
// outcome delivered. The desktop's implementation is AppleWebAuthorization; tests use a
// fake. Main thread only.
class AppleIDAuthorization {
public:
    using Outcome = std::variant<AppleIDCredential, AppleAuthorizationError>;
    using Completion = std::function<void(const Outcome&)>;

    virtual ~AppleIDAuthorization() = default;
    // Runs the request; the completion is called once, on the main thread, on a later turn
    // of the loop. A request made while another runs replaces it, and the earlier one is
    // never answered.
    virtual void performRequest(const AppleIDRequest& request, const AppleSignInSettings& settings, Completion completion) = 0;
};

} // namespace tsr
