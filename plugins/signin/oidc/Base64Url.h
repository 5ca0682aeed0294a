#pragma once

#include "base/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace tsr::oidc {

// The URL-safe Base64 alphabet without padding (RFC 4648 section 5), as JSON Web Tokens,
// JSON Web Keys and PKCE write their bytes.
std::string base64UrlEncode(const std::uint8_t* data, std::size_t size);
inline std::string base64UrlEncode(const Bytes& bytes) { return base64UrlEncode(bytes.data(), bytes.size()); }
inline std::string base64UrlEncode(std::string_view text)
{
    return base64UrlEncode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Strict decoding: only the URL-safe alphabet, no padding, no blanks; nothing otherwise.
std::optional<Bytes> base64UrlDecode(std::string_view text);

// Random bytes from the system's cryptographic generator, written URL-safe; used for
// state, nonce and code verifiers. Throws only when the generator fails.
std::string randomURLSafeText(std::size_t byteCount = 32);

} // namespace tsr::oidc
