#pragma once

#include "base/Value.h"

#include <memory>
#include <optional>
#include <string>

namespace tsr {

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

} // namespace tsr
