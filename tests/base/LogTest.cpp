// What reaches the log from text the program does not control: control characters are
// escaped so that no such text can start a line of its own, and cut text ends in "[...]".
#include "base/Log.h"
#include "base/LogCapture.h"

#include <gtest/gtest.h>

namespace tsr {
namespace {

// A raw text and what must stand in the log for it.
struct EscapeCase {
    const char* name;
    std::string text;
    std::string escaped;
};

const std::vector<EscapeCase>& escapeCases()
{
    // The length 12 counts six letters, the NUL and five letters; without it the string would end
    // at the NUL. C1 controls are two bytes in UTF-8, so C2 85 is escaped, while a lone 85 is just
    // an invalid byte and stays.
    static const std::vector<EscapeCase> cases = {
        { "plain text", "ERROR: nothing odd", "ERROR: nothing odd" },
        { "line feed starting a forged line", "x\nERROR: forged", "x\\nERROR: forged" },
        { "carriage return and tab", "a\r\nb\tc", "a\\r\\nb\\tc" },
        { "NUL keeps the rest", std::string("before\0after", 12), "before\\u0000after" },
        { "terminal escape sequence", "\x1b[2J\x1b[31mred", "\\u001b[2J\\u001b[31mred" },
        { "DEL and the last C0 control", "\x7f\x1f", "\\u007f\\u001f" },
        { "C1 controls (NEL, CSI)", "a\xc2\x85z\xc2\x9b", "a\\u0085z\\u009b" },
        { "other characters stay", "\xc2\xa0\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80", "\xc2\xa0\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80" },
        { "invalid UTF-8 stays as it is", "\xff\x85\xc2", "\xff\x85\xc2" },
        { "backslashes stay", "C:\\path\\n", "C:\\path\\n" },
    };
    return cases;
}

TEST(Log, ControlCharactersAreEscaped)
{
    for (const auto& item : escapeCases())
        EXPECT_EQ(escapedForLog(item.text), item.escaped) << item.name;
}

TEST(Log, EveryLineIsWrittenEscapedAsOneLine)
{
    // Runs the same table through both ways of logging, so text put in by a format argument is
    // held to the same rule as a plain line.
    for (const auto& item : escapeCases()) {
        LogCapture log;
        logLine(item.text);
        logf("page said: {}", item.text);
        EXPECT_EQ(log.lines(), (std::vector<std::string> { item.escaped, "page said: " + item.escaped })) << item.name;
    }
}

TEST(Log, CutKeepsTheLimitAndMarksTheCut)
{
    // Exactly 1024 characters pass unmarked. The mark comes on top of the limit, so 1025
    // characters become 1024 plus the five of "[...]".
    EXPECT_EQ(cutForLog(std::string(1024, 'x')), std::string(1024, 'x'));
    EXPECT_EQ(cutForLog(std::string(1025, 'x')), std::string(1024, 'x') + "[...]");
    EXPECT_EQ(cutForLog("abcdef", 3), "abc[...]");
}

} // namespace
} // namespace tsr
