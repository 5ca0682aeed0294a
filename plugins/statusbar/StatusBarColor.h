#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tsr::statusbar {

// Colour text of the form #RRGGBB as 0xRRGGBBAA (opaque): the first character is skipped
// and the rest is read as one hexadecimal number (leading blanks and a "0x" are allowed,
// reading stops at the first other character, a number past 32 bits reads as the largest
// one); red, green and blue are its bits 16-23, 8-15 and 0-7. Text without hexadecimal
// digits gives black; short forms such as #fff are not expanded.
std::uint32_t colorFromHexString(std::string_view text);

// The named colours the page may ask for by name ("black", "darkGray", "red", "clear", ...),
// as 0xRRGGBBAA; nothing for any other name. Names are case-sensitive.
std::optional<std::uint32_t> colorFromName(std::string_view name);

} // namespace tsr::statusbar
