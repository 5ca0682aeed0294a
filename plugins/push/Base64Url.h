#pragma once

#include "base/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace tsr::base64url {

// The URL and file name safe alphabet of RFC 4648 ("-" and "_"), without padding: the form
// Web Push keys and subscriptions are written in.
std::string encode(const std::uint8_t* data, std::size_t size);
inline std::string encode(const Bytes& bytes) { return encode(bytes.data(), bytes.size()); }

// Decodes that form; trailing "=" padding is accepted. Nothing for any other character or
// for a length no encoding has.
std::optional<Bytes> decode(std::string_view text);

} // namespace tsr::base64url
