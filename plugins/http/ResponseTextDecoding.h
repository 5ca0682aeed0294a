#pragma once

#include "base/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace tsr {

struct HttpURLResponse;

// The text encodings response bodies are decoded with, numbered as the string encodings of
// the original platform. `Other` is a charset that exists but is none of the six; `Invalid`
// means the response named no charset (or one nobody knows).
enum class StringEncoding : int {
    Invalid = 0,
    ASCII = 1,
    UTF8 = 4,
    ISOLatin1 = 5,
    ISOLatin2 = 9,
    Unicode = 10,
    WindowsCP1252 = 12,
    Other = -1,
};

namespace responsetext {

// The encoding of an IANA charset name (compared without regard to case).
StringEncoding encodingForCharsetName(std::string_view name);

// The encoding named by the response's Content-Type charset, `Invalid` when none is named.
StringEncoding getEncoding(const HttpURLResponse& response);

// Decodes the body to UTF-8 text. With no charset named, UTF-8, Windows-1252, ISO Latin-1,
// ISO Latin-2, ASCII and UTF-16 are tried in this order and the first that accepts the
// bytes wins; with a charset named, only that one is tried. Nothing when no encoding
// accepts the bytes or the charset is outside the six.
std::optional<std::string> decodeResponseData(const std::uint8_t* data, std::size_t size, StringEncoding encoding);

} // namespace responsetext

} // namespace tsr
