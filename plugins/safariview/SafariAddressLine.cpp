/*
 * Reduces a page's URL and TLS state to the text of the address line; without a URL the line stays
 * empty and text() gives no "Not secure" warning.
 */
#include "plugins/safariview/SafariAddressLine.h"

#include "base/Text.h"

namespace tsr {

SafariAddressLine SafariAddressLine::forPage(const std::optional<Url>& url, bool trustedTls)
{
    SafariAddressLine line;
    if (!url)
        return line;
    line.host = url->host().empty() ? url->absoluteString() : toLower(url->host());
    line.secure = trustedTls && toLower(url->scheme()) == "https";
    return line;
}

std::string SafariAddressLine::text() const
{
    if (host.empty())
        return std::string();
    return secure ? host : "Not secure \u2014 " + host;
}

} // namespace tsr
