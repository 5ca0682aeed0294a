/*
 * Checks how allow-list entries become URL patterns and how those patterns decide whether a URL
 * may be used. The tests go from the bottom up: pattern text to regular expression, one pattern
 * against one URL, then whole lists with their permitted schemes and rejection log. Most are
 * tables whose rows are run in a loop, with the row's text or name printed on failure. Lists are
 * mostly built afresh for each case because adding an entry changes a list's state, and a "*"
 * entry lifts its limits altogether.
 */
#include "base/LogCapture.h"
#include "base/Url.h"
#include "core/TSRAllowList.h"
#include "core/TSRAllowListPattern.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tsr;

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A text that does
// not parse is reported as a failure and the test goes on with a default Url.
Url url(std::string_view text)
{
    auto parsed = Url::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(Url());
}

// Keeps a null pointer apart from an empty string: null means no condition on that part, while ""
// is a condition that can fail, as the empty host row in Matches shows.
std::optional<std::string> part(const char* text)
{
    return text ? std::optional<std::string>(text) : std::nullopt;
}

} // namespace

TEST(AllowListPattern, RegexFromPattern)
{
    struct Case {
        std::string pattern;
        bool wildcards;
        std::string expected;
    };
    std::vector<Case> cases = {
        { "example.com", false, "example\\.com$" },
        { "*.example.com", false, "\\*\\.example\\.com$" },
        { "a+b?(c)[d]{e}^f$g|h\\i", false, "a\\+b\\?\\(c\\)\\[d]\\{e\\}\\^f\\$g\\|h\\\\i$" },
        { "/app/*", false, "\\/app\\/\\*$" },
        { "/app/*", true, "\\/app(\\/.*)?$" },
        { "/*", true, "(\\/.*)?$" },
        { "/a*b/*.html", true, "\\/a.*b\\/.*\\.html$" },
        { "/a/**", true, "\\/a\\/.*.*$" },
        { "/a\\*", true, "\\/a\\\\.*$" },
        { "", true, "$" },
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(TSRAllowListPattern::regexFromPattern(testCase.pattern, testCase.wildcards), testCase.expected)
            << testCase.pattern << " wildcards " << testCase.wildcards;
    }
}

// Conditions are combined: each one that is present must hold, and an absent one accepts anything,
// so the row with four nulls takes any URL.
TEST(AllowListPattern, Matches)
{
    struct Case {
        const char* scheme;
        const char* host;
        const char* port;
        const char* path;
        std::string url;
        bool expected;
    };
    // Scheme and host ignore case, while paths do not. A leading "*." in a host stands for any
    // number of whole labels, including none, so "*.example.com" takes "example.com" and
    // "a.b-c.EXAMPLE.com" but not "badexample.com". Paths are compared after percent-decoding and
    // without query or fragment, so "/a b" takes "/a%20b" and "/app" takes "/app?query=1#top".
    std::vector<Case> cases = {
        { nullptr, nullptr, nullptr, nullptr, "gopher://anything:70/x", true },
        { "*", "*", "*", "/*", "gopher://anything:70/x", true },
        { "https", nullptr, nullptr, nullptr, "HTTPS://example.com/", true },
        { "https", nullptr, nullptr, nullptr, "http://example.com/", false },
        // The whole scheme must match, not a prefix of it.
        { "http", nullptr, nullptr, nullptr, "https://example.com/", false },
        { "a.c", nullptr, nullptr, nullptr, "abc://x", false },
        { nullptr, "Example.COM", nullptr, nullptr, "https://example.com/", true },
        { nullptr, "example.com", nullptr, nullptr, "https://example.com.evil.org/", false },
        { nullptr, "example.com", nullptr, nullptr, "https://www.example.com/", false },
        { nullptr, "*.example.com", nullptr, nullptr, "https://example.com/", true },
        { nullptr, "*.example.com", nullptr, nullptr, "https://a.b-c.EXAMPLE.com/", true },
        { nullptr, "*.example.com", nullptr, nullptr, "https://badexample.com/", false },
        { nullptr, "*.example.com", nullptr, nullptr, "https://example.com.evil.org/", false },
        // A host condition needs a host.
        { nullptr, "example.com", nullptr, nullptr, "file:///example.com", false },
        { nullptr, "", nullptr, nullptr, "file:///example.com", false },
        { nullptr, nullptr, "8080", nullptr, "http://example.com:8080/", true },
        { nullptr, nullptr, "8080", nullptr, "http://example.com:8081/", false },
        { nullptr, nullptr, "8080", nullptr, "http://example.com/", false },
        // Port 80 written out is a port; an absent port is not 80.
        { nullptr, nullptr, "80", nullptr, "http://example.com/", false },
        { nullptr, nullptr, nullptr, "/app/*", "https://e.com/app", true },
        { nullptr, nullptr, nullptr, "/app/*", "https://e.com/app/", true },
        { nullptr, nullptr, nullptr, "/app/*", "https://e.com/app/x/y.html", true },
        { nullptr, nullptr, nullptr, "/app/*", "https://e.com/application", false },
        { nullptr, nullptr, nullptr, "/app/*", "https://e.com/App/x", false },
        { nullptr, nullptr, nullptr, "/app/*", "https://e.com/x/app/", false },
        { nullptr, nullptr, nullptr, "/a b", "https://e.com/a%20b", true },
        { nullptr, nullptr, nullptr, "/app", "https://e.com/app?query=1#top", true },
        // A decoded newline at the end is part of the path, not an end of line.
        { nullptr, nullptr, nullptr, "/app", "https://e.com/app%0A", false },
        { nullptr, nullptr, nullptr, "/*.pdf", "https://e.com/docs/a.pdf", true },
        { nullptr, nullptr, nullptr, "/*.pdf", "https://e.com/docs/a.pdfx", false },
    };
    for (const auto& testCase : cases) {
        // The constructor takes scheme, host, port and path in that order, all as optional text,
        // so swapped arguments would still compile.
        TSRAllowListPattern pattern(part(testCase.scheme), part(testCase.host), part(testCase.port), part(testCase.path));
        EXPECT_EQ(pattern.matches(url(testCase.url)), testCase.expected)
            << (testCase.scheme ? testCase.scheme : "-") << " " << (testCase.host ? testCase.host : "-") << " "
            << (testCase.port ? testCase.port : "-") << " " << (testCase.path ? testCase.path : "-") << " vs "
            << testCase.url;
    }
}

TEST(AllowListPattern, PortTextIsReadAsItsLeadingInteger)
{
    EXPECT_EQ(TSRAllowListPattern(std::nullopt, std::nullopt, std::string("8080"), std::nullopt).port(), 8080);
    // Too large for an int, so the value is capped at the largest 32-bit one instead of wrapping
    // round to some other port.
    EXPECT_EQ(TSRAllowListPattern(std::nullopt, std::nullopt, std::string("99999999999"), std::nullopt).port(), 2147483647);
    // A star leaves the port unset, the same as giving no port, so the pattern accepts any port or
    // none.
    EXPECT_FALSE(TSRAllowListPattern(std::nullopt, std::nullopt, std::string("*"), std::nullopt).port());
}

TEST(AllowList, UrlDecisions)
{
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        std::string url;
        bool expected;
    };
    std::vector<Case> cases = {
        { "no entries refuse web URLs", {}, "https://example.com/", false },
        { "no entries refuse other schemes", {}, "tel:123", false },
        { "star allows anything", { "*" }, "gopher://x/y", true },
        { "star after other entries", { "https://a.com", "*" }, "tel:1", true },
        { "no scheme means http", { "example.com" }, "http://example.com/x", true },
        { "no scheme means https", { "example.com" }, "https://example.com/x", true },
        { "no scheme is not ftp", { "example.com" }, "ftp://example.com/x", false },
        { "no scheme is not ws", { "example.com" }, "ws://example.com/x", false },
        { "subdomain wildcard", { "*.example.com" }, "https://api.example.com/v1", true },
        { "subdomain wildcard, bare domain", { "*.example.com" }, "http://example.com", true },
        { "subdomain wildcard, any case", { "*.example.com" }, "HTTPS://API.Example.COM/", true },
        { "subdomain wildcard, other domain", { "*.example.com" }, "https://example.org/", false },
        { "subdomain wildcard, other scheme", { "*.example.com" }, "wss://api.example.com/", false },
        { "scheme-only entry", { "tel:*" }, "tel:+15551234", true },
        { "scheme-only entry, other scheme", { "tel:*" }, "sms:+15551234", false },
        { "scheme-only entry is no web entry", { "tel:*" }, "https://example.com/", false },
        { "mailto", { "mailto:*" }, "mailto:someone@example.com", true },
        { "file entry without host", { "file://" }, "file:///var/app/www/index.html", true },
        { "file entry without slashes", { "file:" }, "file:///var/app/www/index.html", true },
        { "content entry without host", { "content:" }, "content://media/1", true },
        { "app scheme entry", { "app://" }, "app://localhost/index.html", true },
        { "app scheme entry, case of URL scheme", { "app://" }, "APP://localhost/index.html", true },
        { "path wildcard with and without slash", { "https://e.com/app/*" }, "https://e.com/app", true },
        { "path is case-sensitive", { "https://e.com/app/*" }, "https://e.com/APP/", false },
        { "port must be explicit", { "https://e.com:8443" }, "https://e.com/", false },
        { "port given", { "https://e.com:8443" }, "https://e.com:8443/x", true },
        { "entry host ends at a wildcard", { "https://exa*mple.com" }, "https://exa/", true },
        // A scheme written with capitals is recorded as written while the URL's scheme is
        // lower-cased, so the scheme check refuses it.
        { "capital scheme in entry", { "TEL:*" }, "tel:1", false },
        { "capital scheme in entry and URL", { "TEL:*" }, "TEL:1", false },
        // Web URLs get a second check under the internal scheme: an entry naming that
        // scheme admits every web scheme for its host.
        { "internal scheme entry admits ftp", { "tsr-default-scheme://e.com" }, "ftp://e.com/f", true },
        { "internal scheme entry admits https", { "tsr-default-scheme://e.com/*" }, "https://e.com/x", true },
        { "internal scheme entry, other host", { "tsr-default-scheme://e.com" }, "https://f.com/", false },
        { "any scheme entry", { "*://e.com/*" }, "ftps://e.com/x", true },
        { "any scheme entry, custom scheme", { "*://e.com/*" }, "myapp://e.com/x", true },
        { "any scheme entry, other host", { "*://e.com/*" }, "myapp://f.com/x", false },
    };
    for (const auto& testCase : cases) {
        TSRAllowList list(testCase.entries);
        // The second argument turns off rejection logging, so only the decision is tested here.
        EXPECT_EQ(list.URLIsAllowed(url(testCase.url), false), testCase.expected) << testCase.name;
    }
}

// Unlimited access is held as an absent pattern list and absent permitted schemes, unlike an empty
// list, which refuses. The star discards the entry before it, and "tel:*" after it does not bring
// a list back.
TEST(AllowList, UnlimitedIgnoresLaterEntriesAndLogsOnce)
{
    LogCapture log;
    TSRAllowList list({ "https://a.com", "*", "tel:*", "*" });
    EXPECT_FALSE(list.allowList());
    EXPECT_FALSE(list.permittedSchemes());
    // The second star finds the list already unlimited and must not log again.
    EXPECT_EQ(log.count("Unlimited access to network resources"), 1u);
    EXPECT_TRUE(list.URLIsAllowed(url("data:text/plain,hi")));
    // Logging is left on in the check above, so the count staying at one shows that an accepted
    // URL adds no line.
    EXPECT_EQ(log.lines().size(), 1u);
}

// Permitted schemes are a record separate from the patterns, and both change with each kind of
// entry tested here.
TEST(AllowList, EntriesBecomePatternsAndPermittedSchemes)
{
    TSRAllowList list({ "*.example.com", "tel:*", "Geo:*", "https://e.com/app/*" });
    ASSERT_TRUE(list.allowList());
    // Two patterns for the scheme-less entry, one for each of the others.
    EXPECT_EQ(list.allowList()->size(), 5u);
    ASSERT_TRUE(list.permittedSchemes());
    // The https here comes from the last entry. The scheme-less entry makes http and https
    // patterns but records no scheme, which is why http is missing. "Geo" keeps its capital as
    // written.
    std::set<std::string> schemes = { "tel", "Geo", "https" };
    EXPECT_EQ(*list.permittedSchemes(), schemes);

    // A star as the scheme makes the permitted schemes absent, meaning any scheme, yet the list
    // itself stays limited and gains one pattern: 5 + 1 = 6.
    list.addAllowListEntry("*://anything");
    EXPECT_FALSE(list.permittedSchemes());
    EXPECT_TRUE(list.allowList());
    EXPECT_EQ(list.allowList()->size(), 6u);
}

// This is a coarser question than URLIsAllowed: an empty list permits the web schemes here, though
// it still refuses every web URL in the UrlDecisions rows.
TEST(AllowList, SchemeIsAllowed)
{
    TSRAllowList empty;
    for (const char* scheme : { "http", "https", "ftp", "ftps" })
        EXPECT_TRUE(empty.schemeIsAllowed(scheme)) << scheme;
    // The comparison is exact, so callers must pass the scheme in lower case, as a parsed URL
    // provides it.
    EXPECT_FALSE(empty.schemeIsAllowed("HTTP"));
    EXPECT_FALSE(empty.schemeIsAllowed("tel"));

    TSRAllowList withTel({ "tel:*" });
    EXPECT_TRUE(withTel.schemeIsAllowed("tel"));
    EXPECT_FALSE(withTel.schemeIsAllowed("sms"));

    // The entry names a single host, but its star scheme opens this check to any scheme; the host
    // only counts when a whole URL is tested.
    TSRAllowList anyScheme({ "*://x.com" });
    EXPECT_TRUE(anyScheme.schemeIsAllowed("sms"));
}

// Logging is on by default and happens only on refusal, so of the four calls only the first two
// leave a line.
TEST(AllowList, RejectionIsLoggedOnlyWhenAsked)
{
    LogCapture log;
    TSRAllowList list({ "https://good.com" });
    EXPECT_FALSE(list.URLIsAllowed(url("https://bad.com/page?q=1")));
    EXPECT_FALSE(list.URLIsAllowed(url("tel:555")));
    EXPECT_FALSE(list.URLIsAllowed(url("https://quiet.com/"), false));
    EXPECT_TRUE(list.URLIsAllowed(url("https://good.com")));
    // The lines keep the order of the calls, and the URL appears in full, query included.
    std::vector<std::string> expected = {
        "ERROR allowList rejection: url='https://bad.com/page?q=1'",
        "ERROR allowList rejection: url='tel:555'",
    };
    EXPECT_EQ(log.lines(), expected);
    // Builds the message without logging it, by putting the URL in place of the "%@" that the
    // format string on its own still shows.
    EXPECT_EQ(list.errorStringForURL(url("x:y")), "ERROR allowList rejection: url='x:y'");
    EXPECT_EQ(list.allowListRejectionFormatString(), "ERROR allowList rejection: url='%@'");
}

// An address is exactly four parts between dots, each either a single star or a decimal number
// from 0 to 255.
TEST(AllowList, IsIPv4Address)
{
    struct Case {
        std::string text;
        bool expected;
    };
    // Leading zeros are accepted, so "010" passes. Empty parts, signs, spaces and a double star
    // are not. The twenty-digit part makes sure that a number too large for an integer is refused
    // and not wrapped into range.
    std::vector<Case> cases = {
        { "192.168.0.1", true },
        { "0.0.0.0", true },
        { "255.255.255.255", true },
        { "*.*.*.*", true },
        { "10.*.0.1", true },
        { "010.0.0.1", true },
        { "256.1.1.1", false },
        { "1.2.3", false },
        { "1.2.3.4.5", false },
        { "1..2.3", false },
        { "1.2.3.", false },
        { "a.b.c.d", false },
        { "-1.2.3.4", false },
        { "1.2.3.4 ", false },
        { "1.2.3.**", false },
        { "99999999999999999999.1.1.1", false },
        { "", false },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(TSRAllowList::isIPv4Address(testCase.text), testCase.expected) << testCase.text;
}
