/*
 * Converts between bytes and URL-safe base64 text by regrouping three bytes as four 6-bit values.
 * encode() looks values up in kAlphabet and decode() reverses that through valueOf(), so the table
 * and the ranges in valueOf() must agree.
 */
#include "plugins/push/Base64Url.h"

namespace tsr::base64url {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int valueOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '-')
        return 62;
    if (c == '_')
        return 63;
    return -1;
}

} // namespace

std::string encode(const std::uint8_t* data, std::size_t size)
{
    std::string text;
    // This is the exact length without padding: 1 byte gives 6 / 3 = 2 characters, 2 bytes give 3,
    // and 3 bytes give 4.
    text.reserve((size * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        text += kAlphabet[(n >> 18) & 63];
        text += kAlphabet[(n >> 12) & 63];
        text += kAlphabet[(n >> 6) & 63];
        text += kAlphabet[n & 63];
    }
    // The missing low bits are zero. The single byte 0xFF gives the values 63 and 48, written
    // "_w".
    if (size - i == 1) {
        const std::uint32_t n = data[i] << 16;
        text += kAlphabet[(n >> 18) & 63];
        text += kAlphabet[(n >> 12) & 63];
    } else if (size - i == 2) {
        const std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8);
        text += kAlphabet[(n >> 18) & 63];
        text += kAlphabet[(n >> 12) & 63];
        text += kAlphabet[(n >> 6) & 63];
    }
    return text;
}

std::optional<Bytes> decode(std::string_view text)
{
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // One character left over holds 6 bits, too few for a byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    Bytes bytes;
    bytes.reserve(text.size() * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const int value = valueOf(c);
        if (value < 0)
            return std::nullopt;
        // Old bits may run off the top, since fewer than 8 are still pending. For "_w" the buffer
        // reaches 63 * 64 + 48 = 4080 with 12 bits, and 4080 >> 4 gives back 0xFF.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xff));
        }
    }
    return bytes;
}

} // namespace tsr::base64url
