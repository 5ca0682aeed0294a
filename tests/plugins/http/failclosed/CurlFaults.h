#pragma once

#include <optional>
#include <string>

namespace tsr::testing {

// Faults of libcurl, for this test program only: it defines curl_easy_setopt,
// curl_share_setopt and curl_version_info itself, passing every call on to the real libcurl
// unless a fault is set.
class CurlFaults {
public:
    // curl_easy_setopt (or, for a share option, curl_share_setopt) answers that option with
    // "not built in"; 0 for none.
    static void refuseEasyOption(int option);
    static void refuseShareOption(int option);
    // curl_version_info names this TLS library; nothing for the real one.
    static void reportSslVersion(std::optional<std::string> version);
    static void clear();
};

} // namespace tsr::testing
