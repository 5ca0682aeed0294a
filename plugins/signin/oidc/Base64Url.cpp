/*
 * Converts bytes to and from unpadded URL-safe base64 by rewriting the standard form, and makes
 * random text in that alphabet.
 */
#include "plugins/signin/oidc/Base64Url.h"

#include "base/Base64.h"

#include <openssl/rand.h>
#include <stdexcept>

namespace tsr::oidc {

std::string base64UrlEncode(const std::uint8_t* data, std::size_t size)
{
    std::string text = base64::encode(data, size);
    // The bytes FB FF encode as "+/8=", which becomes "-_8".
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    for (char& c : text) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return text;
}

std::optional<Bytes> base64UrlDecode(std::string_view text)
{
    // A length of 1 modulo 4 cannot come from any byte string.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string standard;
    standard.reserve(text.size() + 3);
    for (char c : text) {
        // Standard characters and padding are refused, so they cannot serve as a second spelling
        // of the same bytes.
        if (c == '+' || c == '/' || c == '=')
            return std::nullopt;
        standard.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
    }
    // Three characters get one "=", two get two.
    while (standard.size() % 4 != 0)
        standard.push_back('=');
    return base64::decode(standard);
}

std::string randomURLSafeText(std::size_t byteCount)
{
    Bytes bytes(byteCount);
    // Throws rather than return predictable text. 32 bytes give 43 characters.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("the system's random generator failed");
    return base64UrlEncode(bytes);
}

} // namespace tsr::oidc
