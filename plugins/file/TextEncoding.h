#pragma once

#include "base/Value.h"

#include <optional>
#include <string>
#include <string_view>

// Text conversions the file actions need beyond what URLs and Base64 offer.
namespace tsr::text {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes);
inline bool isValidUtf8(const Bytes& bytes)
{
    return isValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Each byte becomes the character with the same code (U+0000 to U+00FF), in UTF-8.
std::string latin1ToUtf8(const Bytes& bytes);

// Decodes every %XX escape; nothing when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> strictPercentDecode(std::string_view text);

// Escapes every byte that may not stand in a URL as it is; the URL's delimiters are kept.
std::string percentEscapeForURL(std::string_view text);

} // namespace tsr::text
