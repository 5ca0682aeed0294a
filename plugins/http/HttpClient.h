#pragma once

#include "plugins/http/HttpError.h"
#include "plugins/http/HttpRequest.h"
#include "plugins/http/HttpURLResponse.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tsr {

class DownloadFile;
class HttpTrustSettings;

struct HttpTransferOptions {
    bool followRedirects = true;
    // The plugin's trust settings, read at each handshake; null means the default
    // evaluation (system anchors, host name checked) and no client identity.
    std::shared_ptr<HttpTrustSettings> trust;
    // When set, the body is streamed into this file instead of memory.
    std::shared_ptr<DownloadFile> download;
};

struct HttpTransferResult {
    // The head of the response this result is about, once its status line and header
    // fields have arrived: its URL, status and fields always belong to one response. A
    // transfer that fails after following a redirect has none (the redirect was not the
    // answer, and the hop that failed gave none).
    std::optional<HttpURLResponse> response;
    // The body of the final response (memory transfers with at least one byte only).
    std::optional<Bytes> body;
    std::optional<HttpError> error;
};

// Runs HTTP(S) transfers with libcurl's multi interface, driven by the GLib main loop of the
// thread that made the client (curl_multi_socket_action with one GLib source watching
// every socket curl names, and GLib timers for curl's timer and for idle timeouts).
// Sockets are non-blocking and name resolution runs on curl's resolver threads, so the
// loop never waits for the network; a result reaches the main thread without crossing
// threads, which keeps a request's round trip as short as the loop allows.
//
// Transfers are independent: each has its own method, headers, body, timeout and redirect
// rule. Connections and TLS sessions are reused only among transfers made under the same
// trust settings generation; no cookies are stored or sent.
//
// TLS fails closed: the client refuses every transfer when libcurl's TLS is not the OpenSSL
// this program links (checked when the client starts, see CurlTlsBackend), and a transfer
// for which libcurl refuses any option that server trust depends on is not sent.
//
// Use from the loop's thread only. Completions run on that thread, once per transfer and
// never from inside start() or cancel(); transfers still running when the client is
// destroyed are dropped without a completion.
class HttpClient {
public:
    using TaskId = std::uint64_t;
    using Completion = std::function<void(HttpTransferResult&&)>;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    TaskId start(HttpRequest request, HttpTransferOptions options, Completion completion);
    // Completes the transfer (on a later turn of the loop) with a cancelled error and
    // whatever response head it had; nothing happens when it has already completed.
    void cancel(TaskId id);

    // Transfers started and not yet completed.
    std::size_t activeCount() const;

private:
    struct Engine;
    std::unique_ptr<Engine> m_engine;
};

} // namespace tsr
