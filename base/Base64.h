#pragma once

#include "base/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace tsr::base64 {

// Standard alphabet (RFC 4648) with padding, one line.
std::string encode(const std::uint8_t* data, std::size_t size);
inline std::string encode(const Bytes& bytes) { return encode(bytes.data(), bytes.size()); }
inline std::string encode(std::string_view text)
{
    return encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Appends the encoding of the bytes to out (one allocation at most).
void appendEncoded(std::string& out, const std::uint8_t* data, std::size_t size);
constexpr std::size_t encodedLength(std::size_t size) { return (size + 2) / 3 * 4; }

// Strict decoding: only the standard alphabet, length a multiple of four, padding only at
// the end. Anything else (blanks and line breaks included) gives nothing.
std::optional<Bytes> decode(std::string_view text);

// Strict decoding of one piece of a longer text, appended to out. Every piece but the last
// must be a multiple of four without padding; false (out then holds an unfinished result)
// when the piece breaks the rules.
bool appendDecoded(Bytes& out, std::string_view piece, bool last);

} // namespace tsr::base64
