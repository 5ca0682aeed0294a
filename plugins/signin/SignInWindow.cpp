/*
 * Matches an address to the return URL: scheme and host ignore case, the path does not, and an
 * empty path counts as "/".
 */
#include "plugins/signin/SignInWindow.h"

#include "base/Text.h"

namespace tsr {

namespace {

int effectivePort(const Url& url)
{
    if (url.port())
        return *url.port();
    // On https, no port and an explicit 443 both give 443; unknown schemes without a port give -1.
    const std::string scheme = toLower(url.scheme());
    return scheme == "https" ? 443 : scheme == "http" ? 80 : -1;
}

std::string pathOrSlash(const Url& url) { return url.path().empty() ? "/" : url.path(); }

} // namespace

bool isRedirectTarget(const Url& url, const Url& redirectURI)
{
    return toLower(url.scheme()) == toLower(redirectURI.scheme()) && toLower(url.host()) == toLower(redirectURI.host())
        && effectivePort(url) == effectivePort(redirectURI) && pathOrSlash(url) == pathOrSlash(redirectURI);
}

} // namespace tsr
