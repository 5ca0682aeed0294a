#pragma once

#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/select.h>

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

// A new easy handle with the options the plugin sets on every GET, its connections kept in
// the share.
inline CURL* pluginLikeHandle(const std::string& url, CURLSH* share)
{
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, +[](char*, size_t size, size_t items, void*) { return size * items; });
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t items, void*) { return size * items; });
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    return easy;
}

inline CURLSH* connectionShare()
{
    CURLSH* share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return share;
}

// Sequential GETs on a multi handle, each with a new plugin-like handle: `drive(multi)`
// runs the transfer just added until curl has finished it. Takes the multi handle; answers
// the seconds.
template<typename Drive>
double multiHandleGets(const std::string& url, int count, const char* kind, CURLM* multi, Drive drive)
{
    CURLSH* share = connectionShare();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        CURL* easy = pluginLikeHandle(url, share);
        curl_multi_add_handle(multi, easy);
        drive(multi);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->data.result != CURLE_OK)
                std::fprintf(stderr, "libcurl (%s) GET failed\n", kind);
        }
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    curl_multi_cleanup(multi);
    curl_share_cleanup(share);
    return elapsed;
}

// libcurl as a client on an event loop has to use it, with none of the bridge: curl's socket
// interface (curl_multi_socket_action) woken by poll, a new easy handle per request with
// the options the plugin sets, connections kept in a share. It shows what the event
// interface itself costs against the blocking floor above. Answers the seconds.
inline double libcurlEventDrivenGets(const std::string& url, int count)
{
    struct Sockets {
        std::map<curl_socket_t, int> watched;
        long timeoutMs = -1;
    } sockets;
    auto onSocket = +[](CURL*, curl_socket_t socket, int what, void* data, void*) {
        auto& state = *static_cast<Sockets*>(data);
        if (what == CURL_POLL_REMOVE)
            state.watched.erase(socket);
        else
            state.watched[socket] = what;
        return 0;
    };
    auto onTimer = +[](CURLM*, long timeoutMs, void* data) {
        static_cast<Sockets*>(data)->timeoutMs = timeoutMs;
        return 0;
    };
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, onSocket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, &sockets);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, onTimer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, &sockets);
    return multiHandleGets(url, count, "event-driven", multi, [&sockets](CURLM* driven) {
        int running = 1;
        curl_multi_socket_action(driven, CURL_SOCKET_TIMEOUT, 0, &running);
        while (running) {
            pollfd waiting[8];
            nfds_t watched = 0;
            for (const auto& [socket, what] : sockets.watched) {
                if (watched == 8)
                    break;
                const short events = static_cast<short>(((what & CURL_POLL_IN) ? POLLIN : 0) | ((what & CURL_POLL_OUT) ? POLLOUT : 0));
                waiting[watched++] = { socket, events, 0 };
            }
            if (::poll(waiting, watched, sockets.timeoutMs < 0 ? 1000 : static_cast<int>(sockets.timeoutMs)) <= 0) {
                curl_multi_socket_action(driven, CURL_SOCKET_TIMEOUT, 0, &running);
                continue;
            }
            for (nfds_t j = 0; j < watched; ++j) {
                if (!waiting[j].revents)
                    continue;
                const int events = ((waiting[j].revents & POLLIN) ? CURL_CSELECT_IN : 0) | ((waiting[j].revents & POLLOUT) ? CURL_CSELECT_OUT : 0)
                    | ((waiting[j].revents & (POLLERR | POLLHUP)) ? CURL_CSELECT_ERR : 0);
                curl_multi_socket_action(driven, waiting[j].fd, events, &running);
            }
        }
    });
}

// The same GETs through libcurl's other interface for event loops: curl_multi_perform,
// with the descriptors to wait for taken from curl_multi_fdset. Cheaper per request, but
// curl_multi_fdset cannot report a descriptor numbered FD_SETSIZE (1,024) or above, so a
// long-running program cannot rely on it. Answers the seconds.
inline double libcurlPerformDrivenGets(const std::string& url, int count)
{
    return multiHandleGets(url, count, "perform-driven", curl_multi_init(), [](CURLM* driven) {
        int running = 1;
        curl_multi_perform(driven, &running);
        while (running) {
            fd_set reading, writing, failing;
            FD_ZERO(&reading);
            FD_ZERO(&writing);
            FD_ZERO(&failing);
            int highest = -1;
            curl_multi_fdset(driven, &reading, &writing, &failing, &highest);
            long timeoutMs = -1;
            curl_multi_timeout(driven, &timeoutMs);
            pollfd waiting[8];
            nfds_t watched = 0;
            for (int descriptor = 0; descriptor <= highest && watched < 8; ++descriptor) {
                const short events = static_cast<short>((FD_ISSET(descriptor, &reading) ? POLLIN : 0) | (FD_ISSET(descriptor, &writing) ? POLLOUT : 0));
                if (events)
                    waiting[watched++] = { descriptor, events, 0 };
            }
            ::poll(waiting, watched, timeoutMs < 0 ? 1000 : static_cast<int>(timeoutMs));
            curl_multi_perform(driven, &running);
        }
    });
}

} // namespace tsr::bench
