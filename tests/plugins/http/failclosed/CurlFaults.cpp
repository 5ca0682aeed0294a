/*
 * Stands in front of three libcurl functions so that a test can make an option fail or change the
 * reported TLS library. The CurlFaults setters store the wanted faults in process-wide variables,
 * which the replacements read on each call before or after forwarding to the real function. A
 * fault stays until it is replaced or cleared, so tests have to clear it when they finish.
 */
#include "CurlFaults.h"

// This file defines libcurl functions; the macros that check their arguments' types would
// stand in the way.
#define CURL_DISABLE_TYPECHECK
#include <atomic>
#include <cstdarg>
#include <curl/curl.h>
#include <dlfcn.h>
#include <mutex>

namespace tsr::testing {

namespace {

// Zero means no fault. Each holds a single option, so setting another replaces it.
std::atomic<int> g_refusedEasyOption { 0 };
std::atomic<int> g_refusedShareOption { 0 };
std::mutex g_versionMutex;
std::optional<std::string> g_sslVersion;

template <typename Function>
Function realFunction(const char* name)
{
    // RTLD_NEXT searches the objects loaded after this one and so finds libcurl's own function;
    // calling it by name would re-enter the replacement.
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

void CurlFaults::refuseEasyOption(int option) { g_refusedEasyOption = option; }
void CurlFaults::refuseShareOption(int option) { g_refusedShareOption = option; }

void CurlFaults::reportSslVersion(std::optional<std::string> version)
{
    std::lock_guard lock(g_versionMutex);
    g_sslVersion = std::move(version);
}

void CurlFaults::clear()
{
    refuseEasyOption(0);
    refuseShareOption(0);
    reportSslVersion(std::nullopt);
}

} // namespace tsr::testing

using tsr::testing::g_refusedEasyOption;
using tsr::testing::g_refusedShareOption;

extern "C" CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...)
{
    using Real = CURLcode (*)(CURL*, CURLoption, ...);
    static const Real real = tsr::testing::realFunction<Real>("curl_easy_setopt");
    // The real function is not called, so the handle keeps its earlier setting.
    if (option == g_refusedEasyOption.load())
        return CURLE_NOT_BUILT_IN;
    // The option's number says the type of its one argument.
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    // va_arg must name the type the caller passed. Option numbers start at 0 for long, 10000 for
    // object pointers, 20000 for functions, 30000 for curl_off_t and 40000 for blobs:
    // CURLOPT_SSL_VERIFYPEER, 64, is read as long and CURLOPT_CAINFO, 10065, as a pointer.
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = real(easy, option, va_arg(arguments, long));
    else if (option < CURLOPTTYPE_OFF_T)
        result = real(easy, option, va_arg(arguments, void*));
    else if (option < CURLOPTTYPE_BLOB)
        result = real(easy, option, va_arg(arguments, curl_off_t));
    else
        result = real(easy, option, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

extern "C" CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...)
{
    using Real = CURLSHcode (*)(CURLSH*, CURLSHoption, ...);
    static const Real real = tsr::testing::realFunction<Real>("curl_share_setopt");
    if (option == g_refusedShareOption.load())
        return CURLSHE_NOT_BUILT_IN;
    va_list arguments;
    va_start(arguments, option);
    CURLSHcode result;
    // These two take a curl_lock_data value, passed as an int; the others take pointers.
    if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE)
        result = real(share, option, va_arg(arguments, int));
    else
        result = real(share, option, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

extern "C" curl_version_info_data* curl_version_info(CURLversion age)
{
    using Real = curl_version_info_data* (*)(CURLversion);
    static const Real real = tsr::testing::realFunction<Real>("curl_version_info");
    curl_version_info_data* info = real(age);
    std::lock_guard lock(tsr::testing::g_versionMutex);
    if (!info || !tsr::testing::g_sslVersion)
        return info;
    // libcurl's own structure stays unchanged. The copy and its string are per thread and outlive
    // the call, so the result stays valid until the same thread asks again.
    static thread_local curl_version_info_data copy;
    static thread_local std::string version;
    copy = *info;
    version = *tsr::testing::g_sslVersion;
    copy.ssl_version = version.c_str();
    return &copy;
}
