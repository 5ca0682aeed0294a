#pragma once

#include <string_view>

namespace tsr::safariview {

// An opaque colour with components from 0 to 1.
struct RgbColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    bool operator==(const RgbColor&) const = default;
};

// The colour of a text of the form #RRGGBB: the first character is skipped whatever it is,
// and the rest is read as one hexadecimal number (leading white space and a "0x" prefix
// skipped, up to the first character that is no hexadecimal digit; past 32 bits the number
// stays 0xFFFFFFFF). Red, green and blue are its bits 16-23, 8-15 and 0-7. Text without
// hexadecimal digits is black; "#fff" is not a short form.
RgbColor colorFromHexString(std::string_view text);

} // namespace tsr::safariview
