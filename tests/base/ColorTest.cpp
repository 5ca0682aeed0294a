#include "base/Color.h"

#include <gtest/gtest.h>

namespace tsr {
namespace {

TEST(Color, HexTextReadsAsOneNumberAfterTheFirstCharacter)
{
    struct Case {
        const char* text;
        std::uint32_t rgba;
    } cases[] = {
        { "#336699", 0x336699FF },
        { "#fff", 0x000FFFFF },           // no short forms: 0xFFF is blue 0xFF, green 0x0F
        { "ff0000", 0xF0000FF },          // the first character is skipped whatever it is
        { "#FF0000", 0xFF0000FF },
        { "#12345678", 0x345678FF },      // alpha bits are ignored; the colour is opaque
        { "#123456789ABC", 0xFFFFFFFF },  // past 32 bits the number stays at its largest
        { "# 0x00ff00", 0x00FF00FF },     // blanks and a 0x prefix are skipped
        { "#zz", 0x000000FF },            // no digits: black
        { "", 0x000000FF },
        { "\xC3\xA9" "00ff00", 0x00FF00FF }, // a first character of two bytes
        { "#00ff00zz11", 0x00FF00FF },    // reading stops at the first non-digit
    };
    for (const auto& c : cases)
        EXPECT_EQ(rgbaFromHexString(c.text), c.rgba) << c.text;
}

} // namespace
} // namespace tsr
