// The toast's pure parts: its colour rule, its placement, wrapping and layout, its styling
// and its duration.
#include "plugins/toast/Toast.h"
#include "plugins/toast/ToastLayout.h"
#include "plugins/toast/ToastStyle.h"

#include <gtest/gtest.h>

namespace tsr::toast {
namespace {

// Every character (code point) is 10 wide and a line 16 high.
class FixedMeasurer final : public ToastTextMeasurer {
public:
    double width(std::string_view text) const override
    {
        double count = 0;
        for (unsigned char c : text)
            count += (c & 0xC0) != 0x80 ? 1 : 0;
        return count * 10;
    }
    double lineHeight() const override { return 16; }
};

TEST(ToastColor, ReadsTheTextAfterItsFirstCharacterAsOneHexadecimalNumber)
{
    struct Case {
        const char* text;
        std::uint32_t rgba;
    };
    const Case cases[] = {
        { "#ff0000", 0xFF0000FF },
        { "#336699", 0x336699FF },
        { "#fff", 0x000FFFFF },         // short forms are a small number, not white
        { "ff0000", 0x0F0000FF },       // the first character is skipped whatever it is
        { "", 0x000000FF },
        { "#", 0x000000FF },
        { "#zz", 0x000000FF },          // no digits: black
        { "#12zz", 0x000012FF },        // reading stops at the first other character
        { "# 336699", 0x336699FF },     // leading blanks are skipped
        { "#0x00ff00", 0x00FF00FF },    // as is a "0x"
        { "#ff336699", 0x336699FF },    // bits above 23 do not count
        { "#123456789", 0xFFFFFFFF },   // past 32 bits: the largest number
    };
    for (const auto& c : cases)
        EXPECT_EQ(colorFromHexString(c.text), c.rgba) << c.text;
}

TEST(ToastPlacement, CentresFollowThePositionAndTheOffset)
{
    struct Case {
        ToastPosition position;
        double addPixelsY;
        ToastPoint center;
    };
    // A 400 x 800 container and a toast 40 high.
    const Case cases[] = {
        { ToastPosition::Top, 0, { 200, 52 } },        // 40/2 + 12 + 20
        { ToastPosition::Top, 10, { 200, 62 } },
        { ToastPosition::Center, 0, { 200, 400 } },
        { ToastPosition::Center, -40, { 200, 360 } },
        { ToastPosition::Bottom, 0, { 200, 748 } },    // 800 - 40/2 - 12 - 20
        { ToastPosition::Bottom, -40, { 200, 708 } },  // 40 higher
    };
    for (const auto& c : cases)
        EXPECT_EQ(toastCenter(c.position, 400, 800, 40, c.addPixelsY), c.center) << static_cast<int>(c.position) << " " << c.addPixelsY;
}

TEST(ToastWrapping, BreaksBetweenWordsThenWithinWordsThatDoNotFit)
{
    struct Case {
        const char* text;
        double width;
        std::vector<std::string> lines;
    };
    const FixedMeasurer measurer;
    const Case cases[] = {
        { "short", 100, { "short" } },
        { "one two three four", 90, { "one two", "three", "four" } },
        { "one two three four", 180, { "one two three four" } },
        { "abcdefghijkl", 50, { "abcde", "fghij", "kl" } },
        { "ab abcdefghijkl cd", 50, { "ab", "abcde", "fghij", "kl cd" } },
        { "first\nsecond", 100, { "first", "second" } },
        { "a\n\nb", 100, { "a", "", "b" } },
        { "line\r\nnext", 100, { "line", "next" } },
        { "\xC3\xA9\xC3\xA9\xC3\xA9", 20, { "\xC3\xA9\xC3\xA9", "\xC3\xA9" } }, // never inside a character
        { "x", 5, { "x" } },                                                    // one character always fits
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrapText(c.text, c.width, measurer), c.lines) << c.text << " at " << c.width;
}

TEST(ToastLayout, TextTakesAtMostEightyPercentOfTheContainer)
{
    const FixedMeasurer measurer;
    ToastStyle style;
    // 100 characters in words of 9: a container 500 wide lets 400 of text per line.
    std::string message;
    for (int i = 0; i < 10; ++i)
        message += (i ? " " : "") + std::string("abcdefghi");
    const ToastLayout wide = layoutToast(message, style, 500, 1000, measurer);
    EXPECT_EQ(wide.lines.size(), 3u);
    EXPECT_EQ(wide.textWidth, 390);
    EXPECT_EQ(wide.textHeight, 48);
    EXPECT_EQ(wide.textLeft, 16);
    EXPECT_EQ(wide.textTop, 12);
    EXPECT_EQ(wide.boxWidth, 390 + 32);
    EXPECT_EQ(wide.boxHeight, 48 + 24);

    // 80 % of 40 is 32: two lines of 16 fit, the rest are left out.
    const ToastLayout low = layoutToast(message, style, 500, 40, measurer);
    EXPECT_EQ(low.lines.size(), 2u);
    EXPECT_EQ(low.textHeight, 32);

    // A bigger padding and an empty message.
    style.horizontalPadding = 30;
    style.verticalPadding = 5;
    const ToastLayout empty = layoutToast("", style, 500, 500, measurer);
    EXPECT_TRUE(empty.lines.empty());
    EXPECT_EQ(empty.boxWidth, 60);
    EXPECT_EQ(empty.boxHeight, 10);
}

TEST(ToastStyle, ReadsNumbersNumericTextsAndColoursAndIgnoresTheRest)
{
    const ToastStyle defaults = ToastStyle::fromStyling(Value());
    EXPECT_EQ(defaults.opacity, 0.8);
    EXPECT_EQ(defaults.backgroundColor, 0x000000FFu);
    EXPECT_EQ(defaults.textColor, 0xFFFFFFFFu);
    EXPECT_EQ(defaults.cornerRadius, 20);
    EXPECT_EQ(defaults.horizontalPadding, 16);
    EXPECT_EQ(defaults.verticalPadding, 12);
    EXPECT_EQ(defaults.textSize, 13);

    const ToastStyle style = ToastStyle::fromStyling(Value::parse(R"({"opacity":"0.5","backgroundColor":"#336699",
        "textColor":"#000000","cornerRadius":4,"horizontalPadding":"x","verticalPadding":null,"textSize":20})"));
    EXPECT_EQ(style.opacity, 0.5);
    EXPECT_EQ(style.backgroundColor, 0x336699FFu);
    EXPECT_EQ(style.textColor, 0x000000FFu);
    EXPECT_EQ(style.cornerRadius, 4);
    EXPECT_EQ(style.horizontalPadding, 16);
    EXPECT_EQ(style.verticalPadding, 12);
    EXPECT_EQ(style.textSize, 20);

    EXPECT_EQ(ToastStyle::fromStyling(Value::array({ 1, 2 })).textSize, 13);
}

TEST(ToastDuration, NamesAndMilliseconds)
{
    struct Case {
        Value duration;
        long long milliseconds;
    };
    const Case cases[] = {
        { "short", 2000 },
        { "Short", 2000 },
        { "LONG", 4000 },
        { 2500, 2500 },
        { "2500", 2500 },
        { " 1500 ms", 1500 },
        { 1500.9, 1500 },
        { -5, 0 },
        { "abc", 0 },
        { Value(), 0 },
        { true, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tsr::Toast::durationMilliseconds(c.duration), c.milliseconds) << c.duration.dump();
}

} // namespace
} // namespace tsr::toast
