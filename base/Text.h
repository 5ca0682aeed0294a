#pragma once

#include "base/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace tsr {

// Blanks and tabs: what HTTP allows around header values.
inline constexpr std::string_view kBlanksAndTabs = " \t";
// Blanks, tabs and line ends: what XML and header lines carry around their text.
inline constexpr std::string_view kWhitespace = " \t\r\n";

// The text without the given characters at either end.
constexpr std::string_view trimmed(std::string_view text, std::string_view characters = kBlanksAndTabs)
{
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

// ASCII letters in lower case; every other byte as it is.
std::string toLower(std::string_view text);

namespace text {

// The value of a hexadecimal digit, -1 for any other character.
constexpr int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. NUL is a
// character like any other.
bool isValidUtf8(std::string_view bytes);
inline bool isValidUtf8(const std::uint8_t* data, std::size_t size)
{
    return isValidUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
}
inline bool isValidUtf8(const Bytes& bytes) { return isValidUtf8(bytes.data(), bytes.size()); }

// Each byte becomes the character with the same code (U+0000 to U+00FF), in UTF-8.
std::string latin1ToUtf8(const Bytes& bytes);

// Decodes every %XX escape; nothing when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> strictPercentDecode(std::string_view text);
// Escapes every byte except ASCII letters, digits and the given characters as %XX (upper
// case hexadecimal).
std::string percentEncode(std::string_view text, std::string_view kept);
// Escapes every byte that may not stand in a URL as it is; the URL's delimiters are kept.
std::string percentEscapeForURL(std::string_view text);

} // namespace text

} // namespace tsr
