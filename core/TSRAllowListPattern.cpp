#include "core/TSRAllowListPattern.h"

#include "core/TSRPreferences.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <climits>

namespace tsr {

namespace {

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

struct MatchContextDeleter {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

// Patterns with many wildcards ("/*a*a*a*b") backtrack polynomially on long paths. A URL
// that needs more work than this to decide is refused rather than stalling navigation.
constexpr uint32_t kMatchLimit = 1'000'000;
constexpr uint32_t kDepthLimit = 10'000;

pcre2_match_context* matchContext()
{
    static const std::unique_ptr<pcre2_match_context, MatchContextDeleter> context = [] {
        std::unique_ptr<pcre2_match_context, MatchContextDeleter> created(pcre2_match_context_create(nullptr));
        if (created) {
            pcre2_set_match_limit(created.get(), kMatchLimit);
            pcre2_set_depth_limit(created.get(), kDepthLimit);
        }
        return created;
    }();
    return context.get();
}

PCRE2_SPTR subjectPointer(std::string_view subject)
{
    // An empty view may carry a null pointer; PCRE2 wants a valid one even for length 0.
    return reinterpret_cast<PCRE2_SPTR>(subject.data() ? subject.data() : "");
}

// The characters that carry meaning in an expression outside a class. A lone "]" or "-"
// stands for itself already; "/" is escaped as well so that a path's trailing "/*" has
// the one escaped form that regexFromPattern looks for.
bool isRegexMetacharacter(char c)
{
    switch (c) {
    case '\\':
    case '^':
    case '$':
    case '.':
    case '|':
    case '?':
    case '*':
    case '+':
    case '(':
    case ')':
    case '[':
    case '{':
    case '}':
    case '/':
        return true;
    default:
        return false;
    }
}

// The integer a text starts with (blanks, sign, digits), clamped to the int range; 0 when
// it does not start with one.
int leadingInteger(std::string_view text)
{
    std::size_t index = 0;
    while (index < text.size() && (text[index] == ' ' || text[index] == '\t' || text[index] == '\n'))
        ++index;
    bool negative = false;
    if (index < text.size() && (text[index] == '+' || text[index] == '-')) {
        negative = text[index] == '-';
        ++index;
    }
    long long value = 0;
    for (; index < text.size() && text[index] >= '0' && text[index] <= '9'; ++index) {
        value = value * 10 + (text[index] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

std::optional<TSRAllowListRegex> compileOrNothing(const std::string& pattern, bool caseInsensitive)
{
    return TSRAllowListRegex::compile(pattern, { caseInsensitive });
}

bool conditionHolds(const std::optional<TSRAllowListRegex>& regex, std::string_view subject)
{
    // A condition whose expression did not compile never holds.
    return regex && regex->matchesAtStart(subject);
}

} // namespace

void TSRAllowListRegex::Deleter::operator()(pcre2_real_code_8* code) const
{
    pcre2_code_free(code);
}

std::optional<TSRAllowListRegex> TSRAllowListRegex::compile(std::string_view pattern, Options options)
{
    // "$" must mean the end of the subject only, not also before a final newline: a path
    // decoded from "%0A" must not slip past a pattern that ends there.
    uint32_t flags = PCRE2_DOLLAR_ENDONLY;
    if (options.caseInsensitive)
        flags |= PCRE2_CASELESS;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(
        subjectPointer(pattern), pattern.size(), flags, &errorCode, &errorOffset, nullptr);
    if (!code)
        return std::nullopt;
    return TSRAllowListRegex(std::shared_ptr<pcre2_real_code_8>(code, Deleter()));
}

bool TSRAllowListRegex::matchesAtStart(std::string_view subject) const
{
    MatchData data(pcre2_match_data_create_from_pattern(m_code.get(), nullptr));
    if (!data)
        return false;
    int result = pcre2_match(
        m_code.get(), subjectPointer(subject), subject.size(), 0, PCRE2_ANCHORED, data.get(), matchContext());
    return result >= 0;
}

std::vector<std::optional<std::string>> TSRAllowListRegex::captures(std::string_view subject) const
{
    std::vector<std::optional<std::string>> groups;
    MatchData data(pcre2_match_data_create_from_pattern(m_code.get(), nullptr));
    if (!data)
        return groups;
    int result = pcre2_match(
        m_code.get(), subjectPointer(subject), subject.size(), 0, PCRE2_ANCHORED, data.get(), matchContext());
    if (result < 0)
        return groups;

    uint32_t captureCount = 0;
    pcre2_pattern_info(m_code.get(), PCRE2_INFO_CAPTURECOUNT, &captureCount);
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    uint32_t pairs = pcre2_get_ovector_count(data.get());
    groups.resize(captureCount + 1);
    for (uint32_t group = 0; group <= captureCount && group < pairs; ++group) {
        // Groups past the highest one that took part are not reported by the match count.
        if (static_cast<int>(group) >= result)
            break;
        PCRE2_SIZE start = ovector[2 * group];
        PCRE2_SIZE end = ovector[2 * group + 1];
        if (start == PCRE2_UNSET || end < start)
            continue;
        groups[group] = std::string(subject.substr(start, end - start));
    }
    return groups;
}

std::string TSRAllowListPattern::regexFromPattern(std::string_view pattern, bool allowWildcards)
{
    std::string regex;
    regex.reserve(pattern.size() * 2 + 8);
    for (char c : pattern) {
        if (isRegexMetacharacter(c))
            regex.push_back('\\');
        regex.push_back(c);
    }

    if (allowWildcards) {
        std::string expanded;
        expanded.reserve(regex.size() + 8);
        for (std::size_t index = 0; index < regex.size(); ++index) {
            if (regex[index] == '\\' && index + 1 < regex.size()) {
                if (regex[index + 1] == '*') {
                    expanded += ".*";
                } else {
                    expanded += regex[index];
                    expanded += regex[index + 1];
                }
                ++index;
                continue;
            }
            expanded += regex[index];
        }
        regex = std::move(expanded);

        constexpr std::string_view trailingSlashWildcard = "\\/.*";
        if (regex.ends_with(trailingSlashWildcard)) {
            regex.resize(regex.size() - trailingSlashWildcard.size());
            regex += "(\\/.*)?";
        }
    }

    regex += "$";
    return regex;
}

TSRAllowListPattern::TSRAllowListPattern(const std::optional<std::string>& scheme,
    const std::optional<std::string>& host, const std::optional<std::string>& port,
    const std::optional<std::string>& path)
{
    if (scheme && *scheme != "*") {
        m_hasScheme = true;
        m_scheme = compileOrNothing(regexFromPattern(*scheme, false), true);
    }

    if (host && *host != "*") {
        m_hasHost = true;
        if (host->starts_with("*.")) {
            std::string rest = regexFromPattern(std::string_view(*host).substr(2), false);
            m_host = compileOrNothing("([a-z0-9.-]*\\.)?" + rest, true);
        } else {
            m_host = compileOrNothing(regexFromPattern(*host, false), true);
        }
    }

    if (port && *port != "*")
        m_port = leadingInteger(*port);

    if (path && *path != "/*") {
        m_hasPath = true;
        m_path = compileOrNothing(regexFromPattern(*path, true), false);
    }
}

bool TSRAllowListPattern::matches(const Url& url) const
{
    if (m_hasScheme && !conditionHolds(m_scheme, url.scheme()))
        return false;
    if (m_hasHost && (url.host().empty() || !conditionHolds(m_host, url.host())))
        return false;
    if (m_port && url.port() != m_port)
        return false;
    if (m_hasPath && !conditionHolds(m_path, url.path()))
        return false;
    return true;
}

} // namespace tsr
