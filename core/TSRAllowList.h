#pragma once

#include "base/Url.h"
#include "core/TSRAllowListPattern.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tsr {

// Decides whether a URL matches a set of origin entries from config.xml, such as
// "https://*.example.com/app/*", "tel:*" or "*". Built on the main thread while the
// configuration is read, then only read.
class TSRAllowList {
public:
    // A limited list that allows nothing yet.
    TSRAllowList() = default;
    explicit TSRAllowList(const std::vector<std::string>& entries);

    // Adds one entry; "*" makes the list unlimited, after which entries are ignored.
    // Entries that do not parse are ignored silently.
    void addAllowListEntry(std::string_view entry);

    // http, https, ftp and ftps always; other schemes when named by an entry (as written),
    // or any scheme once an entry had the scheme "*".
    bool schemeIsAllowed(std::string_view scheme) const;
    // Logs the rejection when the URL is refused.
    bool URLIsAllowed(const Url& url) const { return URLIsAllowed(url, true); }
    bool URLIsAllowed(const Url& url, bool logFailure) const;
    // The rejection line for a URL.
    std::string errorStringForURL(const Url& url) const;

    // Four "."-separated parts, each "*" or a decimal number from 0 to 255.
    static bool isIPv4Address(std::string_view text);

    // Nothing means unlimited: every URL is allowed.
    const std::optional<std::vector<TSRAllowListPattern>>& allowList() const { return m_allowList; }
    // Nothing means every scheme is permitted.
    const std::optional<std::set<std::string>>& permittedSchemes() const { return m_permittedSchemes; }
    // The rejection format; "%@" stands for the URL's text.
    const std::string& allowListRejectionFormatString() const { return m_rejectionFormat; }
    void setAllowListRejectionFormatString(std::string format) { m_rejectionFormat = std::move(format); }

    // The scheme under which web URLs get their second, scheme-free check.
    static constexpr std::string_view defaultScheme = "tsr-default-scheme";

private:
    std::optional<std::vector<TSRAllowListPattern>> m_allowList = std::vector<TSRAllowListPattern>();
    std::optional<std::set<std::string>> m_permittedSchemes = std::set<std::string>();
    std::string m_rejectionFormat = "ERROR allowList rejection: url='%@'";
};

} // namespace tsr
