#pragma once

#include <string_view>

namespace tsr::inappbrowser {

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
// skipped, reading up to the first character that is no hexadecimal digit; a number too
// large for 32 bits reads as 0xFFFFFFFF). Red, green and blue are its bits 16-23, 8-15 and
// 0-7. Text without hexadecimal digits is black; "#fff" is not a short form.
RgbColor colorFromHexString(std::string_view text);

} // namespace tsr::inappbrowser
