#include "plugins/http/CurlTlsBackend.h"

#include <curl/curl.h>
#include <memory>
#include <openssl/crypto.h>
#include <sstream>
#include <vector>

namespace tsr {

int CurlTlsBackend::selectOpenSsl()
{
    static const int selection = curl_global_sslset(CURLSSLBACKEND_OPENSSL, nullptr, nullptr);
    return selection;
}

CurlTlsBackend::Facts CurlTlsBackend::gather()
{
    Facts facts;
    facts.selection = selectOpenSsl();
    if (const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW)) {
        facts.sslVersion = info->ssl_version ? info->ssl_version : "";
        facts.hasSsl = (info->features & CURL_VERSION_SSL) != 0;
    }
    // A libcurl whose TLS library cannot hand out its context refuses the callback.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> probe(curl_easy_init(), curl_easy_cleanup);
    facts.contextCallbackSetopt = probe ? static_cast<int>(curl_easy_setopt(probe.get(), CURLOPT_SSL_CTX_FUNCTION, nullptr))
                                        : static_cast<int>(CURLE_FAILED_INIT);
    facts.linkedOpenSslMajor = OPENSSL_version_major();
    return facts;
}

std::optional<std::string> CurlTlsBackend::problemWith(const Facts& facts)
{
    const std::string named = facts.sslVersion.empty() ? std::string("none") : facts.sslVersion;
    if (!facts.hasSsl || facts.sslVersion.empty())
        return "libcurl was built without TLS";
    if (facts.selection == CURLSSLSET_UNKNOWN_BACKEND || facts.selection == CURLSSLSET_NO_BACKENDS)
        return "libcurl has no OpenSSL backend (its TLS is " + named + ")";

    // The library in use is the one word not in parentheses.
    std::vector<std::string> inUse;
    std::istringstream words(facts.sslVersion);
    for (std::string word; words >> word;) {
        if (word.front() != '(')
            inUse.push_back(word);
    }
    const std::string prefix = "OpenSSL/";
    if (inUse.size() != 1 || inUse.front().rfind(prefix, 0) != 0)
        return "libcurl's TLS is " + named + ", not OpenSSL";
    const std::string version = inUse.front().substr(prefix.size());
    const std::string expectedMajor = std::to_string(facts.linkedOpenSslMajor);
    // OpenSSL keeps its binary interface within a major version; the context libcurl hands
    // over must be of the same major version as the library that reads it here.
    if (version.rfind(expectedMajor + ".", 0) != 0)
        return "libcurl's TLS is " + inUse.front() + ", but this program runs with OpenSSL " + expectedMajor;
    if (facts.contextCallbackSetopt != CURLE_OK)
        return "libcurl does not take an SSL context callback (error " + std::to_string(facts.contextCallbackSetopt) + ")";
    return std::nullopt;
}

std::optional<std::string> CurlTlsBackend::check()
{
    return problemWith(gather());
}

} // namespace tsr
