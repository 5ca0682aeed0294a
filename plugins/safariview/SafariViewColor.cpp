/*
 * Turns colour text from the page into components: one character is dropped, the hexadecimal
 * digits after it are gathered into a number, and its low 24 bits are split into three bytes.
 */
#include "plugins/safariview/SafariViewColor.h"

#include <algorithm>
#include <cstdint>

namespace tsr::safariview {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The length of the UTF-8 character that starts the text (1 for a stray byte).
std::size_t firstCharacterLength(std::string_view text)
{
    if (text.empty())
        return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    for (std::size_t i = 1; i < length; ++i) {
        // A missing or wrong continuation byte makes the lead count as stray, so one byte is
        // dropped and the digits behind it survive.
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return 1;
    }
    return length;
}

} // namespace

RgbColor colorFromHexString(std::string_view text)
{
    std::string_view rest = text.substr(firstCharacterLength(text));
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\n' || rest.front() == '\r'))
        rest.remove_prefix(1);
    // The prefix goes only when a digit follows it; a bare "0x" reads as the digit 0 and stops at
    // the x.
    if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X') && hexDigit(rest[2]) >= 0)
        rest.remove_prefix(2);
    std::uint64_t number = 0;
    for (const char c : rest) {
        const int digit = hexDigit(c);
        if (digit < 0)
            break;
        // Past 32 bits the number stays at its largest value, however many digits follow.
        number = std::min<std::uint64_t>(number * 16 + static_cast<std::uint64_t>(digit), 0x100000000u);
    }
    const auto value = static_cast<std::uint32_t>(std::min<std::uint64_t>(number, 0xFFFFFFFFu));
    // "#FF8000" gives 0xFF8000, so red is 255/255 = 1, green 128/255 (about 0.502) and blue 0.
    // Bits 24-31 are ignored.
    return RgbColor { ((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1.0 };
}

} // namespace tsr::safariview
