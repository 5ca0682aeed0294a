/*
 * Turns text entries into URL patterns and then answers whether a URL may be loaded. Each parsed
 * entry feeds two pieces of state, the patterns and the set of permitted schemes, and an empty
 * optional in either lifts that limit. A URL must first pass the scheme check, then match at least
 * one pattern, so a list without patterns refuses it. Entries have to be added before the checks
 * that rely on them.
 */
#include "core/TSRAllowList.h"

#include "base/Log.h"
#include "core/TSRPreferences.h"

namespace tsr {

namespace {

// Scheme, host (with its "*." prefix, or "*"), port digits and path of an entry.
constexpr std::string_view kEntrySyntax
    = "^((\\*|[A-Za-z-]+):/?/?)?(((\\*\\.)?[^*/:]+)|\\*)?(:(\\d+))?(/.*)?";
constexpr std::size_t kSchemeGroup = 2;
constexpr std::size_t kHostGroup = 3;
constexpr std::size_t kPortGroup = 7;
constexpr std::size_t kPathGroup = 8;

const TSRAllowListRegex* entrySyntax()
{
    // Compiled once, on first use; if that fails, the null result makes addAllowListEntry add
    // nothing.
    static const std::optional<TSRAllowListRegex> regex = TSRAllowListRegex::compile(kEntrySyntax, {});
    return regex ? &*regex : nullptr;
}

bool isWebScheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ftps";
}

std::optional<std::string> group(const std::vector<std::optional<std::string>>& groups, std::size_t index)
{
    return index < groups.size() ? groups[index] : std::nullopt;
}

} // namespace

TSRAllowList::TSRAllowList(const std::vector<std::string>& entries)
{
    for (const std::string& entry : entries)
        addAllowListEntry(entry);
}

void TSRAllowList::addAllowListEntry(std::string_view entry)
{
    if (!m_allowList)
        return;

    if (entry == "*") {
        logLine("Unlimited access to network resources");
        m_allowList.reset();
        m_permittedSchemes.reset();
        return;
    }

    const TSRAllowListRegex* syntax = entrySyntax();
    if (!syntax)
        return;
    auto groups = syntax->captures(entry);
    if (groups.empty())
        return;

    std::optional<std::string> scheme = group(groups, kSchemeGroup);
    std::optional<std::string> host = group(groups, kHostGroup);
    std::optional<std::string> port = group(groups, kPortGroup);
    std::optional<std::string> path = group(groups, kPathGroup);

    if ((scheme == "file" || scheme == "content") && !host)
        host = "*";

    if (scheme) {
        m_allowList->emplace_back(scheme, host, port, path);
    } else {
        // An entry without a scheme, such as "example.com", becomes two patterns that differ only
        // in scheme.
        m_allowList->emplace_back(std::string("http"), host, port, path);
        m_allowList->emplace_back(std::string("https"), host, port, path);
    }

    // Entries without a scheme need no record here, because schemeIsAllowed accepts http and https
    // anyway. After a "*" scheme the set stays absent, so later entries cannot narrow it again.
    if (m_permittedSchemes && scheme) {
        if (*scheme == "*")
            m_permittedSchemes.reset();
        else
            m_permittedSchemes->insert(*scheme);
    }
}

bool TSRAllowList::schemeIsAllowed(std::string_view scheme) const
{
    if (isWebScheme(scheme))
        return true;
    return !m_permittedSchemes || m_permittedSchemes->contains(std::string(scheme));
}

bool TSRAllowList::URLIsAllowed(const Url& url, bool logFailure) const
{
    if (!m_allowList)
        return true;

    std::string scheme = toLower(url.scheme());
    if (!schemeIsAllowed(scheme)) {
        if (logFailure)
            logLine(errorStringForURL(url));
        return false;
    }

    if (isWebScheme(scheme)) {
        // The same host and path under a scheme no entry can require: only a pattern
        // without a scheme condition can admit it, and the port plays no part.
        std::string text = std::string(defaultScheme) + "://" + url.host()
            + percentEscape(url.path(), UrlCharacterSet::Path);
        std::optional<Url> schemeFree = Url::parse(text);
        // The nested call goes no deeper, since defaultScheme is not a web scheme. It must not
        // log, because the loop below may still accept the URL.
        if (schemeFree && URLIsAllowed(*schemeFree, false))
            return true;
    }

    for (const TSRAllowListPattern& pattern : *m_allowList) {
        if (pattern.matches(url))
            return true;
    }

    if (logFailure)
        logLine(errorStringForURL(url));
    return false;
}

std::string TSRAllowList::errorStringForURL(const Url& url) const
{
    // Works on a copy and fills only the first "%@"; a format without one is returned unchanged.
    std::string message = m_rejectionFormat;
    std::size_t placeholder = message.find("%@");
    if (placeholder != std::string::npos)
        message.replace(placeholder, 2, url.absoluteString());
    return message;
}

bool TSRAllowList::isIPv4Address(std::string_view text)
{
    std::size_t parts = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('.', start);
        std::string_view part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        ++parts;
        if (parts > 4)
            return false;
        if (part != "*") {
            // Leading zeros are allowed ("010" reads as 10); signs and fractions are not.
            if (part.empty())
                return false;
            int value = 0;
            for (char c : part) {
                if (c < '0' || c > '9')
                    return false;
                value = value * 10 + (c - '0');
                // Testing after each digit keeps value at 2559 or less (255 * 10 + 9), so long
                // digit runs cannot overflow.
                if (value > 255)
                    return false;
            }
        }
        if (end == std::string_view::npos)
            break;
        // After a final "." this equals the text's length, which gives an empty part, so "1.2.3."
        // is refused.
        start = end + 1;
    }
    return parts == 4;
}

} // namespace tsr
