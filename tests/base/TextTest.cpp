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
} // namespace tsr
