#pragma once

#include <string>
#include <string_view>

namespace tsr {

// 128 bits from the system's random source as 32 lower-case hexadecimal digits; empty when
// the system gives none. For secrets that guard local resources (a server's paths, the
// byte path of the bridge).
std::string randomToken();

// Compares without stopping at the first difference, so the time taken tells nothing about
// how much of a guessed token was right.
bool sameToken(std::string_view given, std::string_view token);

} // namespace tsr
