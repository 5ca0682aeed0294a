#pragma once

#include <optional>
#include <string>

namespace tsr {

// Whether libcurl's TLS is the OpenSSL this program links. Server trust is judged by our own
// policy, installed into each connection's OpenSSL context through libcurl's SSL context
// callback, with libcurl's own checks switched off; with any other TLS library that
// callback never runs (or receives a context that is not OpenSSL's), so every certificate
// would pass. The build refuses such a libcurl (CurlTlsBackend.cmake runs `check` at
// configure time) and the HTTP client checks again when it starts.
//
// Depends on libcurl, OpenSSL and the standard library only, so the configure-time check
// can compile it on its own.
class CurlTlsBackend {
public:
    // What libcurl and OpenSSL say about themselves.
    struct Facts {
        // curl_global_sslset's answer to the request for OpenSSL (a CURLsslset value).
        int selection = 0;
        // curl_version_info's TLS text: "OpenSSL/3.0.19"; in a build with several TLS
        // libraries the ones not in use are in parentheses.
        std::string sslVersion;
        bool hasSsl = false;
        // What curl_easy_setopt answers for CURLOPT_SSL_CTX_FUNCTION (a CURLcode).
        int contextCallbackSetopt = 0;
        // The major version of the OpenSSL this program runs with.
        unsigned linkedOpenSslMajor = 0;
    };

    // Asks libcurl for its OpenSSL backend. Only the first call has an effect, and only
    // before curl_global_init (a libcurl with several TLS libraries picks one then); later
    // calls return the first answer.
    static int selectOpenSsl();
    static Facts gather();
    // Why TLS through this libcurl cannot be trusted; nothing when it can.
    static std::optional<std::string> problemWith(const Facts& facts);
    // selectOpenSsl, gather and problemWith.
    static std::optional<std::string> check();
};

} // namespace tsr
