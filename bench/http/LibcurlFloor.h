#pragma once

#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <string>

namespace tsr::bench {

// The floor for sequential GETs: one easy handle, reused, as a plain C++ program would.
// Answers the seconds the requests took.
inline double libcurlSequentialGets(const std::string& url, int count)
{
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t items, void*) { return size * items; });
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        if (curl_easy_perform(easy) != CURLE_OK)
            std::fprintf(stderr, "libcurl GET failed\n");
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    curl_easy_cleanup(easy);
    return elapsed;
}

} // namespace tsr::bench
