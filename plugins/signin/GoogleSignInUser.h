#pragma once

#include <optional>
#include <string>

namespace tsr {

// A signed-in Google account as the sign-in library reports it: the profile, the tokens
// and the server authorization code. Any field may be missing.
struct GoogleSignInUser {
    std::optional<std::string> userID;
    std::optional<std::string> email;
    std::optional<std::string> name;
    std::optional<std::string> givenName;
    std::optional<std::string> familyName;
    // The profile picture as the provider gave it.
    std::optional<std::string> pictureURL;
    std::optional<std::string> idToken;
    std::optional<std::string> accessToken;
    std::optional<std::string> refreshToken;
    std::optional<std::string> serverAuthCode;

    // The picture's address for a square image of the given size: Google's picture
    // addresses take their size as options after the last "=" of the path ("=s96-c"),
    // which are replaced by "s<dimension>-c". Pictures on other hosts are given as they
    // are. Nothing without a picture.
    std::optional<std::string> imageURL(unsigned dimension) const;
};

} // namespace tsr
