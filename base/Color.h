#pragma once

#include <cstdint>
#include <string_view>

namespace tsr {

// The colour of a text of the form #RRGGBB, as 0xRRGGBBAA (always opaque): the first
// character is skipped whatever it is, and the rest is read as one hexadecimal number
// (leading white space and a "0x" prefix skipped, up to the first character that is no
// hexadecimal digit; past 32 bits the number stays 0xFFFFFFFF). Red, green and blue are its
// bits 16-23, 8-15 and 0-7. Text without hexadecimal digits is black; "#fff" is not a short
// form. Every plugin that takes colour text reads it with this one rule.
std::uint32_t rgbaFromHexString(std::string_view text);

// A colour with components from 0 to 1, for screens that draw with fractions (Cairo, CSS).
struct RgbColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    bool operator==(const RgbColor&) const = default;
};

// The same rule as rgbaFromHexString, as fractions; always opaque.
RgbColor colorFromHexString(std::string_view text);

} // namespace tsr
