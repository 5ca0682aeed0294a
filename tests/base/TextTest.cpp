/*
 * Pins down the text helpers: trimming, UTF-8 validation, Latin-1 conversion, percent coding and
 * lower-casing. Each test passes literal input and compares the exact bytes returned.
 */
#include "base/Text.h"

#include <gtest/gtest.h>

namespace tsr {
namespace {

TEST(Text, TrimmedDropsOnlyTheGivenCharactersAtTheEnds)
{
    struct Case {
        std::string_view text;
        std::string_view characters;
        std::string_view expected;
    };
    // The caller's set decides what goes: a trailing line break survives when only blanks and tabs
    // are given. Text made up wholly of such characters becomes empty.
    const Case cases[] = {
        { " \tvalue\t ", kBlanksAndTabs, "value" },
        { "a b", kBlanksAndTabs, "a b" },
        { "value\r\n", kBlanksAndTabs, "value\r\n" },
        { "\r\n value \r\n", kWhitespace, "value" },
        { " \t ", kBlanksAndTabs, "" },
        { "", kWhitespace, "" },
        { "x", kWhitespace, "x" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(trimmed(c.text, c.characters), c.expected) << '"' << c.text << '"';
}

} // namespace
TEST(TextEncoding, Utf8ValidationIsStrict)
{
    // The explicit length keeps the zero byte and what follows it; a plain literal would end after
    // the first letter.
    EXPECT_TRUE(text::isValidUtf8(std::string_view("a\0b", 3)));
    EXPECT_TRUE(text::isValidUtf8("plain"));
    EXPECT_TRUE(text::isValidUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
    EXPECT_FALSE(text::isValidUtf8("\xC3"));
    EXPECT_FALSE(text::isValidUtf8("\xC0\xAF"));         // overlong "/"
    EXPECT_FALSE(text::isValidUtf8("\xED\xA0\x80"));     // surrogate
    EXPECT_FALSE(text::isValidUtf8("\xF4\x90\x80\x80")); // above U+10FFFF
    EXPECT_FALSE(text::isValidUtf8("\xFF"));
}

TEST(TextEncoding, BinaryStringMapsEachByteToItsCodePoint)
{
    const Bytes bytes = { 0x00, 0x41, 0x7F, 0x80, 0xE9, 0xFF };
    // Three bytes below 0x80 stay single and three from 0x80 up take two each, hence the length of
    // 9.
    EXPECT_EQ(text::latin1ToUtf8(bytes), std::string("\x00\x41\x7F\xC2\x80\xC3\xA9\xC3\xBF", 9));
}

TEST(TextEncoding, StrictPercentDecodingAndReescaping)
{
    // The second argument lists punctuation to leave alone; the ampersand is not in it and becomes
    // %26.
    EXPECT_EQ(text::percentEncode("a b/~?&", "-._~/?"), "a%20b/~?%26");
    EXPECT_EQ(text::strictPercentDecode("a%20b%2F"), "a b/");
    EXPECT_EQ(text::strictPercentDecode("%zz"), std::nullopt);
    EXPECT_EQ(text::strictPercentDecode("abc%2"), std::nullopt);
    EXPECT_EQ(text::strictPercentDecode("abc%"), std::nullopt);
    // The lone percent sign starts no valid escape, so it becomes %25.
    EXPECT_EQ(text::percentEscapeForURL("tsrfile://localhost/p/a b%.txt?x=1"), "tsrfile://localhost/p/a%20b%25.txt?x=1");
}

TEST(Text, LowerCasesAsciiOnly) { EXPECT_EQ(toLower("AbC-\xC3\x89"), "abc-\xC3\x89"); }

} // namespace tsr
