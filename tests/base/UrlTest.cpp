/*
 * Exercises Url: splitting a reference into parts, resolving one against a base, building file
 * URLs, and percent escaping and decoding. Parsing keeps the text as written, so the parts are
 * compared in encoded form, while path() and the functions derived from it are checked for decoded
 * text. Most tests run a table of inputs and expected results through one call. They attach the
 * input to a failure, and assert that a parsed value exists before reading it.
 */
#include "base/Url.h"

#include <gtest/gtest.h>

namespace tsr {
namespace {

struct ParseCase {
    std::string text;
    std::string scheme;
    bool hasHost;
    std::string host;
    std::optional<int> port;
    std::string encodedPath;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

TEST(Url, ParsesPartsAsWritten)
{
    // The host keeps its letter case and loses the brackets of an IPv6 address. A colon with no
    // digits after it means no port. Without "//" after the scheme there is no host, and the rest
    // is path, as in "tel:+123".
    const std::vector<ParseCase> cases = {
        { "http://example.com:8080/a/b%20c?x=1&y=%2F#frag", "http", true, "example.com", 8080, "/a/b%20c", "x=1&y=%2F", "frag" },
        { "https://user:pw@Example.COM/", "https", true, "Example.COM", std::nullopt, "/", std::nullopt, std::nullopt },
        { "http://[::1]:80/p", "http", true, "::1", 80, "/p", std::nullopt, std::nullopt },
        { "http://[2001:db8::7]", "http", true, "2001:db8::7", std::nullopt, "", std::nullopt, std::nullopt },
        { "http://h:/p", "http", true, "h", std::nullopt, "/p", std::nullopt, std::nullopt },
        { "http://h/?#", "http", true, "h", std::nullopt, "/", "", "" },
        { "tel:+123", "tel", false, "", std::nullopt, "+123", std::nullopt, std::nullopt },
        { "mailto:x@y", "mailto", false, "", std::nullopt, "x@y", std::nullopt, std::nullopt },
        { "about:blank", "about", false, "", std::nullopt, "blank", std::nullopt, std::nullopt },
        { "app://localhost", "app", true, "localhost", std::nullopt, "", std::nullopt, std::nullopt },
        { "file:///tmp/x?y#z", "file", true, "", std::nullopt, "/tmp/x", "y", "z" },
        { "//host/only", "", true, "host", std::nullopt, "/only", std::nullopt, std::nullopt },
        { "../a/b?q", "", false, "", std::nullopt, "../a/b", "q", std::nullopt },
        { "#top", "", false, "", std::nullopt, "", std::nullopt, "top" },
        { "data:text/plain;base64,SGk=", "data", false, "", std::nullopt, "text/plain;base64,SGk=", std::nullopt, std::nullopt },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.text);
        const auto url = Url::parse(item.text);
        ASSERT_TRUE(url);
        EXPECT_TRUE(url->isValid());
        // The whole text must come back unchanged, including an empty port or a bare "?#" that the
        // separate parts cannot fully show.
        EXPECT_EQ(url->absoluteString(), item.text);
        EXPECT_EQ(url->scheme(), item.scheme);
        EXPECT_EQ(url->hasHost(), item.hasHost);
        EXPECT_EQ(url->host(), item.host);
        EXPECT_EQ(url->port(), item.port);
        EXPECT_EQ(url->encodedPath(), item.encodedPath);
        EXPECT_EQ(url->query(), item.query);
        EXPECT_EQ(url->fragment(), item.fragment);
    }
    EXPECT_EQ(Url::parse("https://user:pw@h/")->userInfo(), "user:pw");
    EXPECT_FALSE(Url::parse("https://h/")->userInfo());
}

TEST(Url, RejectsInvalidReferences)
{
    // Among these, 99999 is above the highest port number, 65535, and the raw UTF-8 bytes are
    // refused because they are not percent-encoded. The empty string is refused here, yet
    // resolve() accepts it as a reference.
    for (const char* text : { "", "http://exa mple.com/", "http://h/a b", "http://[::1/", "http://h:99999/", "http://h:8x/",
             "ht^tp://h/", "http://h/%zz", "http://h/\xc3\xa9", "1http://h/" }) {
        EXPECT_FALSE(Url::parse(text)) << text;
    }
    EXPECT_FALSE(Url().isValid());
}

TEST(Url, DecodedPathAndComponents)
{
    const auto url = Url::parse("file:///tmp/some%20dir/r%C3%A9sum%C3%A9.tar.gz");
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->isFileUrl());
    EXPECT_EQ(url->path(), "/tmp/some dir/r\xc3\xa9sum\xc3\xa9.tar.gz");
    EXPECT_EQ(url->lastPathComponent(), "r\xc3\xa9sum\xc3\xa9.tar.gz");
    EXPECT_EQ(url->pathExtension(), "gz");

    // A trailing slash is ignored, so "/a/b/" ends in "b", but the root alone yields "/". A
    // leading dot marks a hidden name, not an extension, and dots in earlier folders or in the
    // query do not count.
    const std::vector<std::tuple<const char*, const char*, const char*>> components = {
        { "http://h/a/b/", "b", "" },
        { "http://h/", "/", "" },
        { "http://h", "", "" },
        { "http://h/.hidden", ".hidden", "" },
        { "http://h/dir.d/file", "file", "" },
        { "http://h/index.html?x=a.b", "index.html", "html" },
    };
    for (const auto& [text, last, extension] : components) {
        const auto parsed = Url::parse(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(parsed->lastPathComponent(), last) << text;
        EXPECT_EQ(parsed->pathExtension(), extension) << text;
    }
}

// RFC 3986 section 5.4, normal and abnormal examples.
TEST(Url, ResolvesLikeTheRfcExamples)
{
    // The base path is "/b/c/d;p". A relative path replaces everything after its last slash, so
    // "../g" becomes "/b/c/../g" and then "/b/g".
    const auto base = Url::parse("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    // Surplus ".." steps stop at the root. Dot segments are removed only from the path, so
    // "g?y/../x" keeps its query intact. In "g;x=1/../y" the whole segment "g;x=1" is dropped,
    // parameters included. A reference with a scheme is taken as it is, even when the scheme
    // equals that of the base, so "http:g" stays "http:g".
    const std::vector<std::pair<const char*, const char*>> cases = {
        { "g:h", "g:h" },
        { "g", "http://a/b/c/g" },
        { "./g", "http://a/b/c/g" },
        { "g/", "http://a/b/c/g/" },
        { "/g", "http://a/g" },
        { "//g", "http://g" },
        { "?y", "http://a/b/c/d;p?y" },
        { "g?y", "http://a/b/c/g?y" },
        { "#s", "http://a/b/c/d;p?q#s" },
        { "g#s", "http://a/b/c/g#s" },
        { "g?y#s", "http://a/b/c/g?y#s" },
        { ";x", "http://a/b/c/;x" },
        { "g;x", "http://a/b/c/g;x" },
        { "g;x?y#s", "http://a/b/c/g;x?y#s" },
        { "", "http://a/b/c/d;p?q" },
        { ".", "http://a/b/c/" },
        { "./", "http://a/b/c/" },
        { "..", "http://a/b/" },
        { "../", "http://a/b/" },
        { "../g", "http://a/b/g" },
        { "../..", "http://a/" },
        { "../../", "http://a/" },
        { "../../g", "http://a/g" },
        { "../../../g", "http://a/g" },
        { "../../../../g", "http://a/g" },
        { "/./g", "http://a/g" },
        { "/../g", "http://a/g" },
        { "g.", "http://a/b/c/g." },
        { ".g", "http://a/b/c/.g" },
        { "g..", "http://a/b/c/g.." },
        { "..g", "http://a/b/c/..g" },
        { "./../g", "http://a/b/g" },
        { "./g/.", "http://a/b/c/g/" },
        { "g/./h", "http://a/b/c/g/h" },
        { "g/../h", "http://a/b/c/h" },
        { "g;x=1/./y", "http://a/b/c/g;x=1/y" },
        { "g;x=1/../y", "http://a/b/c/y" },
        { "g?y/./x", "http://a/b/c/g?y/./x" },
        { "g?y/../x", "http://a/b/c/g?y/../x" },
        { "g#s/./x", "http://a/b/c/g#s/./x" },
        { "g#s/../x", "http://a/b/c/g#s/../x" },
        { "http:g", "http:g" },
    };
    for (const auto& [reference, expected] : cases) {
        const auto resolved = base->resolve(reference);
        ASSERT_TRUE(resolved) << reference;
        EXPECT_EQ(resolved->absoluteString(), expected) << reference;
    }
}

TEST(Url, ResolveNeedsAnAbsoluteBaseAndAValidReference)
{
    // A base without a scheme cannot give an absolute result, so even a valid reference yields
    // nothing.
    EXPECT_FALSE(Url::parse("../relative")->resolve("g"));
    EXPECT_FALSE(Url().resolve("g"));
    EXPECT_FALSE(Url::parse("http://a/b")->resolve("g h"));
    // The reference replaces "index.html" after "/www/" and brings its own query; the host comes
    // from the base.
    const auto resolved = Url::parse("app://localhost/www/index.html")->resolve("img/a%20b.png?v=2");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->host(), "localhost");
    EXPECT_EQ(resolved->path(), "/www/img/a b.png");
    EXPECT_EQ(resolved->query(), "v=2");
}

TEST(Url, FileUrlEscapesThePath)
{
    // The argument is a plain path, not an encoded one, so its percent sign becomes %25. With "#"
    // and "?" escaped as well, nothing is taken for a query or fragment and path() returns the
    // original, trailing slash included.
    const auto url = Url::fileUrl("/a b/c#d?e%f/\xc3\xa9/");
    EXPECT_TRUE(url.isValid());
    EXPECT_EQ(url.absoluteString(), "file:///a%20b/c%23d%3Fe%25f/%C3%A9/");
    EXPECT_EQ(url.path(), "/a b/c#d?e%f/\xc3\xa9/");
    EXPECT_FALSE(url.query());
    EXPECT_EQ(Url::fileUrl("/tmp/x").absoluteString(), "file:///tmp/x");
}

TEST(Url, PercentEscapeSets)
{
    // Holds every printable ASCII punctuation character, the space, sample letters and a digit,
    // and one two-byte UTF-8 character.
    const std::string everything = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~aZ9\xc3\xa9";
    // The sets differ only in "/", ":", ";", "?", "@" and the square brackets. Path escapes ";"
    // and "?" but keeps "/"; Host keeps the brackets and colon that IPv6 addresses need; User and
    // Password escape ":" and "@", which separate them from their neighbours. Query and Fragment
    // expect the same result.
    const std::vector<std::pair<UrlCharacterSet, std::string>> cases = {
        { UrlCharacterSet::Path, "%20!%22%23$%25&'()*+,-./:%3B%3C=%3E%3F@%5B%5C%5D%5E_%60%7B%7C%7D~aZ9%C3%A9" },
        { UrlCharacterSet::Query, "%20!%22%23$%25&'()*+,-./:;%3C=%3E?@%5B%5C%5D%5E_%60%7B%7C%7D~aZ9%C3%A9" },
        { UrlCharacterSet::Fragment, "%20!%22%23$%25&'()*+,-./:;%3C=%3E?@%5B%5C%5D%5E_%60%7B%7C%7D~aZ9%C3%A9" },
        { UrlCharacterSet::Host, "%20!%22%23$%25&'()*+,-.%2F:;%3C=%3E%3F%40[%5C]%5E_%60%7B%7C%7D~aZ9%C3%A9" },
        { UrlCharacterSet::User, "%20!%22%23$%25&'()*+,-.%2F%3A;%3C=%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D~aZ9%C3%A9" },
        { UrlCharacterSet::Password, "%20!%22%23$%25&'()*+,-.%2F%3A;%3C=%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D~aZ9%C3%A9" },
    };
    for (const auto& [set, expected] : cases) {
        const auto escaped = percentEscape(everything, set);
        EXPECT_EQ(escaped, expected) << static_cast<int>(set);
        // Every set escapes the percent sign itself, which is what lets decoding restore the input
        // exactly.
        EXPECT_EQ(percentDecode(escaped), everything);
    }
    // Control characters are escaped too. The length is given because the string starts with a
    // zero byte.
    EXPECT_EQ(percentEscape(std::string("\0\x7f", 2), UrlCharacterSet::Path), "%00%7F");
}

TEST(Url, PercentDecodeKeepsMalformedEscapes)
{
    // Hex digits may be in either case: both 4a and 4A give "J".
    EXPECT_EQ(percentDecode("a%41%4a%4A"), "aAJJ");
    EXPECT_EQ(percentDecode("%"), "%");
    EXPECT_EQ(percentDecode("%4"), "%4");
    EXPECT_EQ(percentDecode("%zz%4g100%"), "%zz%4g100%");
    // The first percent sign is followed by "%4", not two hex digits, so it stays as it is;
    // reading goes on at the next character, where %41 gives "A".
    EXPECT_EQ(percentDecode("%%41"), "%A");
    // Built by count, since a literal holding just a zero byte would compare as an empty string.
    EXPECT_EQ(percentDecode("%00"), std::string(1, '\0'));
}

} // namespace
} // namespace tsr
