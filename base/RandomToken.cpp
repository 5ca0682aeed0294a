/*
 * Makes 32-character hex tokens from 16 kernel random bytes and compares tokens without stopping
 * at the first difference.
 */
#include "base/RandomToken.h"

#include <array>
#include <cerrno>
#include <sys/random.h>

namespace tsr {

std::string randomToken()
{
    std::array<unsigned char, 16> bytes {};
    std::size_t filled = 0;
    // getrandom may be interrupted or return fewer bytes, so the loop continues where it stopped;
    // other failures yield an empty string.
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return {};
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    token.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        token.push_back(digits[byte >> 4]);
        token.push_back(digits[byte & 0xf]);
    }
    return token;
}

bool sameToken(std::string_view given, std::string_view token)
{
    if (given.size() != token.size())
        return false;
    // Differences pile up over the full length, so timing does not show where the first mismatch
    // lies.
    unsigned char difference = 0;
    for (std::size_t index = 0; index < token.size(); ++index)
        difference |= static_cast<unsigned char>(given[index] ^ token[index]);
    return difference == 0;
}

} // namespace tsr
