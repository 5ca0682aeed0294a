#pragma once

#include "base/Url.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

namespace tsr {

// A compiled PCRE2 expression, owned. Matching is always anchored at the start of the
// subject; with a pattern ending in "$" a match therefore covers the whole subject.
// Compiled expressions are only read afterwards, so one may be matched from any thread.
class TSRAllowListRegex {
public:
    struct Options {
        bool caseInsensitive = false;
    };

    // Nothing when the pattern does not compile.
    static std::optional<TSRAllowListRegex> compile(std::string_view pattern, Options options);

    // True when the expression matches at the start of the subject. A match that exceeds
    // the backtracking limits counts as no match.
    bool matchesAtStart(std::string_view subject) const;
    // Anchored match returning each capture group (index 0 is the whole match); a group
    // that did not take part is nothing. Empty when there is no match.
    std::vector<std::optional<std::string>> captures(std::string_view subject) const;

private:
    struct Deleter {
        void operator()(pcre2_real_code_8* code) const;
    };
    explicit TSRAllowListRegex(std::shared_ptr<pcre2_real_code_8> code) : m_code(std::move(code)) { }

    std::shared_ptr<pcre2_real_code_8> m_code;
};

// One origin an allow-list admits: conditions on scheme, host, port and path, each of
// which may be absent (anything goes).
class TSRAllowListPattern {
public:
    // Each part may be absent; "*" for scheme, host or port and "/*" for the path also
    // mean any. A host "*.example.com" admits example.com and every subdomain of it.
    TSRAllowListPattern(const std::optional<std::string>& scheme, const std::optional<std::string>& host,
        const std::optional<std::string>& port, const std::optional<std::string>& path);

    // True when every present condition holds for the URL.
    bool matches(const Url& url) const;

    // Regular expression text that matches the text literally, followed by "$". With
    // wildcards, each "*" matches any run of characters, and a trailing "/*" also admits
    // the text without that slash.
    static std::string regexFromPattern(std::string_view pattern, bool allowWildcards);

    // The parts as built, for inspection. A condition whose expression failed to compile
    // is kept as an always-failing one, so a broken entry never widens access.
    bool hasSchemeCondition() const { return m_hasScheme; }
    bool hasHostCondition() const { return m_hasHost; }
    std::optional<int> port() const { return m_port; }
    bool hasPathCondition() const { return m_hasPath; }

private:
    bool m_hasScheme = false;
    bool m_hasHost = false;
    bool m_hasPath = false;
    std::optional<TSRAllowListRegex> m_scheme;
    std::optional<TSRAllowListRegex> m_host;
    std::optional<int> m_port;
    std::optional<TSRAllowListRegex> m_path;
};

} // namespace tsr
