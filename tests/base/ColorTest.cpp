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

TEST(Color, FractionsAreTheHexTextsBytesOverTwoHundredFiftyFive)
{
    struct Case {
        const char* text;
        RgbColor color;
    } cases[] = {
        { "#ff0000", { 1, 0, 0, 1 } },
        { "#00FF00", { 0, 1, 0, 1 } },
        { "#3c88e6", { 60 / 255.0, 136 / 255.0, 230 / 255.0, 1 } },
        { "#fff", { 0, 15 / 255.0, 1, 1 } },
        { "#zz00ff", { 0, 0, 0, 1 } },
        { "#123456789abcdef", { 1, 1, 1, 1 } },
    };
    for (const auto& c : cases) {
        const RgbColor color = colorFromHexString(c.text);
        EXPECT_NEAR(color.red, c.color.red, 1e-9) << c.text;
        EXPECT_NEAR(color.green, c.color.green, 1e-9) << c.text;
        EXPECT_NEAR(color.blue, c.color.blue, 1e-9) << c.text;
        EXPECT_EQ(color.alpha, 1.0) << c.text;
    }
}

} // namespace
} // namespace tsr
