/*
 * Rewrites the address of a profile picture so that it asks for a given square size, provided its
 * host is one whose addresses carry size options.
 */
#include "plugins/signin/GoogleSignInUser.h"

#include "base/Text.h"
#include "base/Url.h"

#include <regex>

namespace tsr {

std::optional<std::string> GoogleSignInUser::imageURL(unsigned dimension) const
{
    if (!pictureURL || pictureURL->empty())
        return std::nullopt;
    auto url = Url::parse(*pictureURL);
    // An address that does not parse leaves the host empty, fails the suffix test and is returned
    // unchanged.
    const std::string host = url ? toLower(url->host()) : std::string();
    const std::string suffix = ".googleusercontent.com";
    if (host.size() <= suffix.size() || host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0)
        return pictureURL;
    const std::string size = "s" + std::to_string(dimension) + "-c";
    // The address without its query and fragment, which keep their place.
    std::string address = *pictureURL;
    std::string tail;
    if (const auto cut = address.find_first_of("?#"); cut != std::string::npos) {
        tail = address.substr(cut);
        address.resize(cut);
    }
    // Older addresses carry the options as a path segment: ".../s96-c/photo.jpg".
    static const std::regex segment(R"(/s\d+(-[a-z0-9]+)*/([^/]*)$)");
    const auto lastSlash = address.rfind('/');
    // An "=" counts only behind the last slash. For dimension 120, ".../a=s96-c" and ".../a" both
    // end as ".../a=s120-c", while ".../s96-c/photo.jpg" becomes ".../s120-c/photo.jpg".
    const auto lastEquals = address.rfind('=');
    if (lastEquals != std::string::npos && lastEquals > lastSlash)
        address = address.substr(0, lastEquals + 1) + size;
    else if (std::regex_search(address, segment))
        address = std::regex_replace(address, segment, "/" + size + "/$2");
    else
        address += "=" + size;
    return address + tail;
}

} // namespace tsr
