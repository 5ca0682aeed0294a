/*
 * Parses colour text into a packed opaque value; the fractional form is derived from that packed
 * value, so both follow one parsing rule.
 */
#include "base/Color.h"

#include "base/Text.h"

#include <algorithm>

namespace tsr {

namespace {

// The length of the UTF-8 character that starts the text (1 for a stray byte).
std::size_t firstCharacterLength(std::string_view text)
{
    if (text.empty())
        return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A sequence that is cut short or broken counts as one byte, so only its lead byte is skipped.
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return 1;
    }
    return length;
}

} // namespace

std::uint32_t rgbaFromHexString(std::string_view text)
{
    std::string_view rest = text.substr(firstCharacterLength(text));
    // All-blank text gives npos; min() turns that into the length, so substr() gets a valid
    // position and returns an empty view.
    rest = rest.substr(std::min(rest.size(), rest.find_first_not_of(" \t\n\v\f\r")));
    if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X') && text::hexDigitValue(rest[2]) >= 0)
        rest.remove_prefix(2);
    std::uint64_t number = 0;
    for (const char c : rest) {
        const int digit = text::hexDigitValue(c);
        if (digit < 0)
            break;
        // Past 32 bits the number stays at its largest value, however many digits follow.
        number = std::min<std::uint64_t>(number * 16 + static_cast<std::uint64_t>(digit), 0xFFFFFFFFu);
    }
    const auto value = static_cast<std::uint32_t>(number);
    // "#fff" is read as 0x000FFF and gives 0x000FFFFF; "FF8000" loses its first F and gives
    // 0x0F8000FF. Bits 24 and up are dropped.
    return ((value >> 16) & 0xFF) << 24 | ((value >> 8) & 0xFF) << 16 | (value & 0xFF) << 8 | 0xFF;
}

RgbColor colorFromHexString(std::string_view text)
{
    const std::uint32_t rgba = rgbaFromHexString(text);
    return RgbColor { ((rgba >> 24) & 0xFF) / 255.0, ((rgba >> 16) & 0xFF) / 255.0, ((rgba >> 8) & 0xFF) / 255.0, 1.0 };
}

} // namespace tsr
