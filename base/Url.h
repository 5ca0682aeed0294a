#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tsr {

// An absolute or relative URL reference (RFC 3986), parsed once and kept as its parts.
// Texts are kept as written (percent-escapes intact) except where an accessor says it
// decodes. A default-constructed Url is empty and invalid.
class Url {
public:
    Url() = default;

    // Parses a URL reference; nothing when the text is not a valid reference.
    static std::optional<Url> parse(std::string_view text);
    // A file URL for an absolute file system path; a directory path keeps its trailing "/".
    static Url fileUrl(std::string_view absolutePath);

    bool isValid() const { return m_valid; }
    bool isFileUrl() const { return m_scheme == "file"; }

    // Scheme as written (no ":"); empty for a relative reference.
    const std::string& scheme() const { return m_scheme; }
    // Host without brackets, as written (percent-escapes kept); empty when none.
    const std::string& host() const { return m_host; }
    bool hasHost() const { return m_hasHost; }
    std::optional<int> port() const { return m_port; }
    // User information before "@" in the authority, as written; nothing when absent.
    std::optional<std::string> userInfo() const { return m_userInfo; }
    // Path with percent-escapes decoded.
    std::string path() const;
    // Path exactly as written.
    const std::string& encodedPath() const { return m_path; }
    std::optional<std::string> query() const { return m_query; }
    std::optional<std::string> fragment() const { return m_fragment; }
    // Last path component's extension without the dot (decoded), empty when none.
    std::string pathExtension() const;
    std::string lastPathComponent() const;

    // The whole URL as text.
    const std::string& absoluteString() const { return m_text; }

    // Resolves a relative reference against this URL (RFC 3986 section 5).
    std::optional<Url> resolve(std::string_view reference) const;

    bool operator==(const Url& other) const { return m_text == other.m_text; }

private:
    bool m_valid = false;
    bool m_hasHost = false;
    std::string m_text;
    std::string m_scheme;
    std::string m_host;
    std::optional<std::string> m_userInfo;
    std::optional<int> m_port;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

// Percent-escaping with the usual character sets for a URL's parts: every byte outside
// the set is written as %XX.
enum class UrlCharacterSet { Path, Query, Fragment, Host, User, Password };
std::string percentEscape(std::string_view text, UrlCharacterSet set);
// Decodes %XX escapes; malformed escapes are kept as written.
std::string percentDecode(std::string_view text);

} // namespace tsr
