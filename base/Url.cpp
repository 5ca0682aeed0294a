/*
 * Text is first checked by uriparser and then cut up by hand, so a Url stores its parts exactly as
 * they were spelled, and decoding waits until a path accessor is called. Both fileUrl and resolve
 * build a new text and send it back through parse, which makes parse the only place where a Url
 * becomes valid. The escaping side is driven by one lookup table of allowed bytes for each
 * character set, built on first use and read-only afterwards.
 */
#include "base/Url.h"

#include "base/Text.h"

#include <array>
#include <charconv>
#include <memory>
#include <uriparser/Uri.h>

namespace tsr {

namespace {

// Owns the members uriparser allocates for a parsed or resolved URI.
struct UriHolder {
    UriUriA uri {};
    bool filled = false;
    ~UriHolder()
    {
        if (filled)
            uriFreeUriMembersA(&uri);
    }
};

// The parsed URI points into the given text instead of copying it, so the text must stay alive as
// long as the holder is used.
bool parseWithUriparser(std::string_view text, UriHolder& holder)
{
    const char* errorPosition = nullptr;
    const int status = uriParseSingleUriExA(&holder.uri, text.data(), text.data() + text.size(), &errorPosition);
    // uriparser leaves nothing to free when it fails.
    holder.filled = status == URI_SUCCESS;
    return holder.filled;
}

// Returns an empty string on failure, which parse then rejects, so resolve reports such a failure
// as no result.
std::string toText(const UriUriA& uri)
{
    int required = 0;
    if (uriToStringCharsRequiredA(&uri, &required) != URI_SUCCESS)
        return {};
    // The required count leaves out the terminating zero, while the written count includes it. For
    // "a:b" that is 3 required, a buffer of 4, 4 written, and a final length of 3.
    std::string text(static_cast<std::size_t>(required) + 1, '\0');
    int written = 0;
    if (uriToStringA(text.data(), &uri, required + 1, &written) != URI_SUCCESS)
        return {};
    text.resize(static_cast<std::size_t>(written > 0 ? written - 1 : 0));
    return text;
}

bool isUnreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'
        || c == '~';
}

bool isSubDelimiter(unsigned char c)
{
    switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
        return true;
    default:
        return false;
    }
}

using CharacterTable = std::array<bool, 256>;

// "%" is in none of the sets, so escaping text that is already escaped changes it again: "%20"
// becomes "%2520".
CharacterTable makeTable(UrlCharacterSet set)
{
    CharacterTable table {};
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        bool allowed = isUnreserved(byte) || isSubDelimiter(byte);
        switch (set) {
        case UrlCharacterSet::Path:
            // ";" once separated path parameters, so the path set escapes it.
            allowed = (allowed && byte != ';') || byte == ':' || byte == '@' || byte == '/';
            break;
        case UrlCharacterSet::Query:
        case UrlCharacterSet::Fragment:
            allowed = allowed || byte == ':' || byte == '@' || byte == '/' || byte == '?';
            break;
        case UrlCharacterSet::Host:
            allowed = allowed || byte == ':' || byte == '[' || byte == ']';
            break;
        // Nothing is added here, so ":", "@" and "/" get escaped; left bare they would be taken
        // for the delimiters of the authority.
        case UrlCharacterSet::User:
        case UrlCharacterSet::Password:
            break;
        }
        table[static_cast<std::size_t>(c)] = allowed;
    }
    return table;
}

const CharacterTable& tableFor(UrlCharacterSet set)
{
    // The enumerator's value is the index, so the order here must match the declaration of
    // UrlCharacterSet, and a new set needs an entry at the same position.
    static const std::array<CharacterTable, 6> tables = {
        makeTable(UrlCharacterSet::Path),
        makeTable(UrlCharacterSet::Query),
        makeTable(UrlCharacterSet::Fragment),
        makeTable(UrlCharacterSet::Host),
        makeTable(UrlCharacterSet::User),
        makeTable(UrlCharacterSet::Password),
    };
    return tables[static_cast<std::size_t>(set)];
}


// Trailing slashes are ignored: "/a/b//" gives "b". A path made only of slashes gives "/", and an
// empty path stays empty.
std::string_view lastSegment(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/")
        return path;
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::optional<Url> Url::parse(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    {
        UriHolder holder;
        if (!parseWithUriparser(text, holder))
            return std::nullopt;
    }

    // The text is a valid reference, so the generic split of RFC 3986 appendix B gives its
    // parts exactly as written.
    Url url;
    url.m_text = std::string(text);
    std::string_view rest = text;

    // A colon counts as the end of a scheme only when it comes before any "/", "?" or "#". In
    // "a/b:c" the search stops at the slash, so the whole text stays a relative path.
    const auto schemeEnd = rest.find_first_of(":/?#");
    if (schemeEnd != std::string_view::npos && schemeEnd > 0 && rest[schemeEnd] == ':') {
        url.m_scheme = std::string(rest.substr(0, schemeEnd));
        rest.remove_prefix(schemeEnd + 1);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
        std::string_view authority = rest.substr(0, authorityEnd);
        rest.remove_prefix(authorityEnd);
        url.m_hasHost = true;

        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            url.m_userInfo = std::string(authority.substr(0, at));
            authority.remove_prefix(at + 1);
        }
        std::string_view portText;
        // An address in brackets contains colons itself, so the port is looked for only after the
        // "]": "[::1]:8080" gives host "::1" and port 8080.
        if (authority.starts_with('[')) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            url.m_host = std::string(authority.substr(1, close - 1));
            authority.remove_prefix(close + 1);
            if (authority.starts_with(':'))
                portText = authority.substr(1);
        } else {
            const auto colon = authority.rfind(':');
            // Without a colon the count is npos, and substr then takes the whole authority as the
            // host.
            url.m_host = std::string(authority.substr(0, colon));
            if (colon != std::string_view::npos)
                portText = authority.substr(colon + 1);
        }
        // A bare colon, as in "host:", is accepted and leaves the port unset. Otherwise all of the
        // text must be consumed and fit: 65535 passes, 65536 makes the parse fail.
        if (!portText.empty()) {
            int port = 0;
            const auto result = std::from_chars(portText.data(), portText.data() + portText.size(), port);
            if (result.ec != std::errc() || result.ptr != portText.data() + portText.size() || port > 65535)
                return std::nullopt;
            url.m_port = port;
        }
    }

    const auto pathEnd = std::min(rest.find_first_of("?#"), rest.size());
    url.m_path = std::string(rest.substr(0, pathEnd));
    rest.remove_prefix(pathEnd);

    // A "?" with nothing after it yields an empty query, not an absent one; the fragment below
    // works the same way. For "?x=1#top" queryEnd is 4, so the query is "x=1".
    if (rest.starts_with('?')) {
        const auto queryEnd = std::min(rest.find('#'), rest.size());
        url.m_query = std::string(rest.substr(1, queryEnd - 1));
        rest.remove_prefix(queryEnd);
    }
    if (rest.starts_with('#'))
        url.m_fragment = std::string(rest.substr(1));

    url.m_valid = true;
    return url;
}

Url Url::fileUrl(std::string_view absolutePath)
{
    std::string text = "file://";
    if (!absolutePath.starts_with('/'))
        text.push_back('/');
    text += percentEscape(absolutePath, UrlCharacterSet::Path);
    if (auto url = parse(text))
        return *url;
    return {};
}

std::string Url::path() const
{
    return percentDecode(m_path);
}

std::string Url::lastPathComponent() const
{
    // The path is split before it is decoded, so an escaped slash does not separate components:
    // "/x/a%2Fb" gives "a/b".
    return percentDecode(lastSegment(m_path));
}

std::string Url::pathExtension() const
{
    const std::string name = lastPathComponent();
    const auto dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension.
    if (dot == std::string::npos || dot == 0 || name == "/")
        return {};
    return name.substr(dot + 1);
}

// Only a URL with a scheme can be a base. Both source texts outlive the holders, which matters
// because the resolved URI still refers to them when it is turned into text.
std::optional<Url> Url::resolve(std::string_view reference) const
{
    if (!m_valid || m_scheme.empty())
        return std::nullopt;
    UriHolder base;
    if (!parseWithUriparser(m_text, base))
        return std::nullopt;
    UriHolder relative;
    if (!parseWithUriparser(reference, relative))
        return std::nullopt;
    UriHolder resolved;
    // Strict mode keeps a reference that has its own scheme as it is, even if that scheme equals
    // the base's.
    if (uriAddBaseUriExA(&resolved.uri, &relative.uri, &base.uri, URI_RESOLVE_STRICTLY) != URI_SUCCESS)
        return std::nullopt;
    resolved.filled = true;
    return parse(toText(resolved.uri));
}

std::string percentEscape(std::string_view text, UrlCharacterSet set)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto& allowed = tableFor(set);
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // char may be signed, so without the cast a byte above 127 could become a negative index.
        // Bytes are escaped one by one: a UTF-8 "é" becomes "%C3%A9".
        const auto byte = static_cast<unsigned char>(c);
        if (allowed[byte]) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    return out;
}

// Makes a single pass and does not look at its own output again, so "%2541" decodes to "%41" and
// not to "A". An escape cut off by the end of the text, such as "%4", is copied through.
std::string percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = tsr::text::hexDigitValue(text[i + 1]);
            const int low = tsr::text::hexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

} // namespace tsr
