#pragma once

#include "base/Value.h"

#include <cstdint>
#include <string_view>

namespace tsr::toast {

// How a toast looks: the page's "styling" keys with their defaults. Colours are 0xRRGGBBAA.
struct ToastStyle {
    double opacity = 0.8;
    std::uint32_t backgroundColor = 0x000000FF;
    std::uint32_t textColor = 0xFFFFFFFF;
    double cornerRadius = 20;
    double horizontalPadding = 16;
    double verticalPadding = 12;
    double textSize = 13;

    // Reads the keys a styling dictionary has (numbers, or texts that read as numbers;
    // colours as colour text); anything else, and a styling that is not a dictionary, leaves
    // the defaults.
    static ToastStyle fromStyling(const Value& styling);
};

// The fixed parts of the look.
inline constexpr std::uint32_t kShadowColor = 0x000000FF;
inline constexpr double kShadowOpacity = 0.8;
inline constexpr double kShadowRadius = 6;
inline constexpr double kShadowOffsetX = 4;
inline constexpr double kShadowOffsetY = 4;
// The share of the container's width and height the text may take.
inline constexpr double kMaxTextShare = 0.8;

// Colour text of the form #RRGGBB as 0xRRGGBBAA (opaque): the first character is skipped
// and the rest is read as one hexadecimal number (leading blanks and a "0x" are allowed,
// reading stops at the first other character, a number past 32 bits reads as the largest
// one); red, green and blue are its bits 16-23, 8-15 and 0-7. Text without hexadecimal
// digits gives black; short forms such as #fff are not expanded.
std::uint32_t colorFromHexString(std::string_view text);

} // namespace tsr::toast
