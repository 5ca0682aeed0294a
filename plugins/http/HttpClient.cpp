#include "plugins/http/HttpClient.h"


#include "base/CallbackGuard.h"
#include "base/Log.h"
#include "base/Owned.h"
#include "base/Text.h"
#include "base/Url.h"
#include "plugins/http/CurlTlsBackend.h"
#include "plugins/http/DownloadFile.h"
#include "plugins/http/HttpTlsSetup.h"
#include "plugins/http/HttpTrustSettings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <curl/curl.h>
#include <map>
#include <glib.h>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tsr {

namespace {

using Clock = std::chrono::steady_clock;

void initializeCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A libcurl with several TLS libraries settles on one in curl_global_init.
        CurlTlsBackend::selectOpenSsl();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

// The description of every request refused because its TLS could not be set up safely.
constexpr const char* kSecureConnectionFailed = "An SSL error has occurred and a secure connection to the server cannot be made.";

bool isUnsafeHeaderText(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos || text.find('\0') != std::string_view::npos;
}

// The error the page sees for a failed transfer, in the URL-loading codes of the plugin.
HttpError errorForCurlCode(CURLcode code, long osErrno, const char* detail)
{
    const std::string text = (detail && *detail) ? std::string(detail) : std::string(curl_easy_strerror(code));
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpError::url(HttpErrorCode::CannotFindHost, "A server with the specified hostname could not be found.");
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::timedOut();
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return HttpError::url(HttpErrorCode::UnsupportedURL, "unsupported URL");
    case CURLE_COULDNT_CONNECT:
        if (osErrno == ENETUNREACH || osErrno == ENETDOWN)
            return HttpError::url(HttpErrorCode::NotConnectedToInternet, "The Internet connection appears to be offline.");
        return HttpError::url(HttpErrorCode::CannotConnectToHost, "Could not connect to the server.");
    case CURLE_PEER_FAILED_VERIFICATION:
        return HttpError::url(HttpErrorCode::ServerCertificateUntrusted,
            "The certificate for this server is invalid. You might be connecting to a server that is pretending to be "
            "the requested one, which could put your confidential information at risk.");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return HttpError::url(HttpErrorCode::SecureConnectionFailed, kSecureConnectionFailed);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return HttpError::url(HttpErrorCode::NetworkConnectionLost, "The network connection was lost. (" + text + ")");
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
        return HttpError::url(HttpErrorCode::BadServerResponse, "The server returned a bad response. (" + text + ")");
    case CURLE_WRITE_ERROR:
        return HttpError::url(HttpErrorCode::CannotWriteToFile, "The downloaded data could not be written. (" + text + ")");
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpError::url(-1007, "too many HTTP redirects");
    default:
        return HttpError::url(HttpErrorCode::Unknown, text);
    }
}

struct Transfer {
    HttpClient::TaskId id = 0;
    HttpRequest request;
    HttpTransferOptions options;
    HttpClient::Completion completion;

    CurlEasyPtr easy;
    CurlSlistPtr headerList;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string shareKey;

    // The response being received; reset by every status line, so only the final
    // response's head and body remain after redirects and interim responses.
    long statusCode = 0;
    bool headersComplete = false;
    HttpHeaders headers;
    Bytes body;
    // The URL this response answers, and how many redirects curl had followed when its
    // status line arrived.
    std::string responseUrl;
    long responseHop = 0;
    bool bodyReadFailed = false;

    Clock::time_point lastActivity = Clock::now();
    Clock::duration idleLimit {};

    void touch() { lastActivity = Clock::now(); }

    long redirectCount() const
    {
        long count = 0;
        if (easy)
            curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_COUNT, &count);
        return count;
    }

    // Whether the response head held belongs to a hop that redirects elsewhere: curl has
    // gone on to the next hop, or would have once this one's body was read. When such a
    // transfer fails, the failure is the result, not the redirect of an earlier hop.
    bool heldHeadIsEarlierHop() const
    {
        if (!options.followRedirects)
            return false;
        if (redirectCount() != responseHop)
            return true;
        return statusCode >= 300 && statusCode < 400 && headers.contains("Location");
    }
};

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    // An exception must not cross into curl: the transfer fails instead.
    return guarded("curl header callback", size_t(0), [&]() {
        auto& transfer = *static_cast<Transfer*>(user);
        const size_t length = size * count;
        transfer.touch();
        std::string_view line(data, length);
        if (line.rfind("HTTP/", 0) == 0) {
            transfer.headers.clear();
            transfer.body.clear();
            transfer.headersComplete = false;
            transfer.statusCode = 0;
            transfer.responseUrl.clear();
            transfer.responseHop = transfer.redirectCount();
            const auto space = line.find(' ');
            if (space != std::string_view::npos)
                transfer.statusCode = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
            if (transfer.options.download)
                transfer.options.download->restart();
            return length;
        }
        const auto content = trimmed(line, kWhitespace);
        if (content.empty()) {
            transfer.headersComplete = true;
            char* effective = nullptr;
            curl_easy_getinfo(transfer.easy.get(), CURLINFO_EFFECTIVE_URL, &effective);
            transfer.responseUrl = effective ? effective : transfer.request.url;
            return length;
        }
        if ((line.front() == ' ' || line.front() == '\t') && !transfer.headers.empty()) {
            // A folded continuation of the previous field.
            transfer.headers.extendLastValue(content);
            return length;
        }
        const auto colon = content.find(':');
        if (colon == std::string_view::npos)
            return length;
        transfer.headers.append(std::string(trimmed(content.substr(0, colon))), std::string(trimmed(content.substr(colon + 1))));
        return length;
    });
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    // An exception must not cross into curl: the transfer fails instead.
    return guarded("curl body callback", size_t(0), [&]() {
        auto& transfer = *static_cast<Transfer*>(user);
        const size_t length = size * count;
        transfer.touch();
        if (auto& download = transfer.options.download) {
            // Without a usable file the body is read and dropped: the download still ends the
            // way the server ends it, and the plugin reports why the file is missing.
            if (!download->writable())
                return length;
            return download->write(reinterpret_cast<const std::uint8_t*>(data), length) ? length : 0;
        }
        transfer.body.insert(transfer.body.end(), reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + length);
        return length;
    });
}

size_t onReadBody(char* buffer, size_t size, size_t count, void* user)
{
    // An exception must not cross into curl: the transfer fails instead.
    return guarded("curl read callback", size_t(CURL_READFUNC_ABORT), [&]() -> size_t {
        auto& transfer = *static_cast<Transfer*>(user);
        transfer.touch();
        const auto read = transfer.request.bodyStream->read(reinterpret_cast<std::uint8_t*>(buffer), size * count);
        if (!read) {
            transfer.bodyReadFailed = true;
            return CURL_READFUNC_ABORT;
        }
        return *read;
    });
}

int onSeekBody(void* user, curl_off_t offset, int origin)
{
    // An exception must not cross into curl: the transfer fails instead.
    return guarded("curl seek callback", int(CURL_SEEKFUNC_FAIL), [&]() -> int {
        auto& transfer = *static_cast<Transfer*>(user);
        if (offset != 0 || origin != SEEK_SET || !transfer.request.bodyStream->rewind())
            return CURL_SEEKFUNC_CANTSEEK;
        return CURL_SEEKFUNC_OK;
    });
}

CURLcode onSslContext(CURL* easy, void* sslContext, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    try {
        // The connection being set up may be the target of a redirect: its host is that of
        // the URL the transfer is at now.
        char* effective = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
        std::string host;
        if (auto url = Url::parse(effective ? effective : transfer.request.url))
            host = url->host();
        if (!configureTlsContext(sslContext, transfer.options.trust.get(), host))
            return CURLE_SSL_CERTPROBLEM;
        return CURLE_OK;
    } catch (...) {
        return CURLE_SSL_CERTPROBLEM;
    }
}

bool isHttpUrl(const std::string& text)
{
    const auto url = Url::parse(text);
    if (!url || !url->hasHost() || url->host().empty())
        return false;
    std::string scheme = url->scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme == "http" || scheme == "https";
}

} // namespace

struct HttpClient::Engine {
    // The GLib source that watches every socket curl asks about: one source per client,
    // one watched descriptor per socket.
    struct SocketSource {
        GSource base;
        Engine* engine;
    };

    GMainContextPtr context;
    CurlMultiPtr multi;
    SocketSource* sockets = nullptr;
    GSourcePtr curlTimer;
    GSourcePtr idleTimer;
    GSourcePtr pendingWork;
    std::unordered_map<curl_socket_t, gpointer> socketTags;
    std::unordered_map<TaskId, std::unique_ptr<Transfer>> running;
    // Transfers to complete on the next turn of the loop: cancelled ones, ones that could
    // not be set up, and ones that ended while being started. Completing them later keeps
    // every completion asynchronous.
    std::vector<std::pair<std::unique_ptr<Transfer>, std::optional<HttpError>>> deferred;
    TaskId nextId = 1;
    std::size_t active = 0;
    // Set while the engine is inside curl or a completion, so a client destroyed from
    // within a completion defers its own tear-down.
    int depth = 0;
    // Set while curl runs, where it must not be entered again.
    bool insideCurl = false;
    bool destroyed = false;
    bool tearingDown = false;

    struct Share {
        CurlSharePtr handle;
        int users = 0;
        std::uint64_t identity = 0;
        std::uint64_t generation = 0;
    };
    std::map<std::string, Share> shares;
    std::unordered_map<std::uint64_t, std::uint64_t> latestGeneration;
    // Why libcurl's TLS cannot be trusted; every transfer is refused while it is set.
    std::optional<std::string> tlsProblem;

    Engine()
    {
        initializeCurlOnce();
        // Checked again at every start, not only by the build: the libcurl found at run time
        // may not be the one the program was built against.
        tlsProblem = CurlTlsBackend::check();
        if (tlsProblem)
            logf("ERROR: HTTP requests are refused: {}, so server certificates could not be checked", *tlsProblem);
        context.reset(g_main_context_ref_thread_default());
        multi.reset(curl_multi_init());
        curl_multi_setopt(multi.get(), CURLMOPT_SOCKETFUNCTION, onSocket);
        curl_multi_setopt(multi.get(), CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi.get(), CURLMOPT_TIMERFUNCTION, onTimer);
        curl_multi_setopt(multi.get(), CURLMOPT_TIMERDATA, this);
        static GSourceFuncs functions = { nullptr, nullptr, dispatchSockets, nullptr, nullptr, nullptr };
        sockets = reinterpret_cast<SocketSource*>(g_source_new(&functions, sizeof(SocketSource)));
        sockets->engine = this;
        g_source_attach(&sockets->base, context.get());
    }

    ~Engine()
    {
        // curl may call back while it lets go of handles and connections; from here on those
        // calls only drop what they name and schedule nothing.
        tearingDown = true;
        deferred.clear();
        for (auto& [id, transfer] : running) {
            curl_multi_remove_handle(multi.get(), transfer->easy.get());
            transfer->easy.reset();
        }
        running.clear();
        shares.clear();
        multi.reset();
        curlTimer.reset();
        idleTimer.reset();
        pendingWork.reset();
        GSourceFree()(&sockets->base);
        context.reset();
    }

    // The engine's one-shot sources (curl's timer, the idle check, the pending work) are
    // held in a slot of the engine from when they are attached until they fire or are
    // destroyed.
    void attachSource(GSourcePtr& slot, GSource* source, GSourceFunc callback)
    {
        slot.reset(source);
        g_source_set_callback(source, callback, this, nullptr);
        g_source_attach(source, context.get());
    }

    // First thing in a one-shot source's callback: the fired source leaves its slot.
    static Engine& takeFiredSource(gpointer user, GSourcePtr Engine::*slot)
    {
        auto& engine = *static_cast<Engine*>(user);
        (engine.*slot).reset();
        return engine;
    }

    // curl: watch this socket for these events (or no longer).
    static int onSocket(CURL*, curl_socket_t socket, int what, void* user, void*)
    {
        // An exception must not cross into curl: the transfer fails instead.
        return guarded("curl socket callback", -1, [&]() {
            auto& engine = *static_cast<Engine*>(user);
            GSource* source = &engine.sockets->base;
            auto found = engine.socketTags.find(socket);
            if (what == CURL_POLL_REMOVE) {
                if (found != engine.socketTags.end()) {
                    g_source_remove_unix_fd(source, found->second);
                    engine.socketTags.erase(found);
                }
                return 0;
            }
            const auto events = static_cast<GIOCondition>(((what & CURL_POLL_IN) ? (G_IO_IN | G_IO_PRI) : 0)
                | ((what & CURL_POLL_OUT) ? G_IO_OUT : 0) | G_IO_ERR | G_IO_HUP);
            if (found == engine.socketTags.end())
                engine.socketTags.emplace(socket, g_source_add_unix_fd(source, socket, events));
            else
                g_source_modify_unix_fd(source, found->second, events);
            return 0;
        });
    }

    // curl: call back after this many milliseconds (-1: never).
    static int onTimer(CURLM*, long timeoutMs, void* user)
    {
        // An exception must not cross into curl: the transfer fails instead.
        return guarded("curl timer callback", -1, [&]() {
            auto& engine = *static_cast<Engine*>(user);
            engine.curlTimer.reset();
            if (timeoutMs < 0 || engine.tearingDown)
                return 0;
            engine.attachSource(engine.curlTimer, g_timeout_source_new(static_cast<guint>(timeoutMs)), onCurlTimeout);
            return 0;
        });
    }

    static gboolean onCurlTimeout(gpointer user)
    {
        // The source is finished; curl sets a new timer from inside the call if it needs one.
        auto& engine = takeFiredSource(user, &Engine::curlTimer);
        engine.socketAction(CURL_SOCKET_TIMEOUT, 0);
        return G_SOURCE_REMOVE;
    }

    static gboolean dispatchSockets(GSource* source, GSourceFunc, gpointer)
    {
        auto& engine = *reinterpret_cast<SocketSource*>(source)->engine;
        std::vector<std::pair<curl_socket_t, int>> ready;
        for (const auto& [socket, tag] : engine.socketTags) {
            const GIOCondition events = g_source_query_unix_fd(source, tag);
            int flags = 0;
            if (events & (G_IO_IN | G_IO_PRI | G_IO_HUP))
                flags |= CURL_CSELECT_IN;
            if (events & G_IO_OUT)
                flags |= CURL_CSELECT_OUT;
            if (events & G_IO_ERR)
                flags |= CURL_CSELECT_ERR;
            if (flags)
                ready.emplace_back(socket, flags);
        }
        for (const auto& [socket, flags] : ready)
            engine.socketAction(socket, flags);
        return G_SOURCE_CONTINUE;
    }

    // Lets curl act on the socket (or on its timeouts).
    void runCurl(curl_socket_t socket, int flags)
    {
        int stillRunning = 0;
        ++depth;
        insideCurl = true;
        curl_multi_socket_action(multi.get(), socket, flags, &stillRunning);
        insideCurl = false;
        --depth;
    }

    void socketAction(curl_socket_t socket, int flags)
    {
        if (destroyed)
            return;
        runCurl(socket, flags);
        collectFinished();
    }

    // The transfers curl has finished, with the error each ended with.
    std::vector<std::pair<TaskId, std::optional<HttpError>>> takeFinishedMessages()
    {
        std::vector<std::pair<TaskId, std::optional<HttpError>>> finished;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Transfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            if (!transfer)
                continue;
            std::optional<HttpError> error;
            const CURLcode code = message->data.result;
            if (code != CURLE_OK) {
                long osErrno = 0;
                curl_easy_getinfo(message->easy_handle, CURLINFO_OS_ERRNO, &osErrno);
                error = transfer->bodyReadFailed ? HttpError::url(HttpErrorCode::Unknown, "A file of the request body could not be read.")
                                                 : errorForCurlCode(code, osErrno, transfer->errorBuffer);
            }
            finished.emplace_back(transfer->id, std::move(error));
        }
        return finished;
    }

    void collectFinished()
    {
        for (auto& [id, error] : takeFinishedMessages()) {
            complete(id, std::move(error));
            if (destroyed)
                return;
        }
        scheduleIdleCheck();
    }

    // Lets curl start a transfer just added (on a kept connection its request is on the way
    // when this returns) instead of on the next turn of the loop. A transfer that ends at
    // once completes on the next turn, like every other early completion.
    void startAtOnce()
    {
        if (insideCurl || destroyed)
            return;
        runCurl(CURL_SOCKET_TIMEOUT, 0);
        auto finished = takeFinishedMessages();
        for (auto& [id, error] : finished) {
            if (auto transfer = takeRunning(id))
                deferred.emplace_back(std::move(transfer), std::move(error));
        }
        if (!finished.empty())
            schedulePendingWork();
    }

    // The share of the transfer's trust generation; null (with libcurl's answer) when it
    // cannot be made.
    CURLSH* acquireShare(Transfer& transfer, CURLSHcode& failure)
    {
        const auto* trust = transfer.options.trust.get();
        const std::uint64_t identity = trust ? trust->identity() : 0;
        const std::uint64_t generation = trust ? trust->generation() : 0;
        transfer.shareKey = std::to_string(identity) + ":" + std::to_string(generation);
        auto& latest = latestGeneration[identity];
        latest = std::max(latest, generation);
        auto& share = shares[transfer.shareKey];
        if (!share.handle) {
            share.handle.reset(curl_share_init());
            share.identity = identity;
            share.generation = generation;
            // Without its own connection pool a transfer would take connections from the
            // multi handle's, which holds connections accepted under every policy.
            failure = share.handle ? curl_share_setopt(share.handle.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) : CURLSHE_NOMEM;
            if (failure == CURLSHE_OK)
                failure = curl_share_setopt(share.handle.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            if (failure != CURLSHE_OK) {
                shares.erase(transfer.shareKey);
                transfer.shareKey.clear();
                return nullptr;
            }
        }
        ++share.users;
        CURLSH* handle = share.handle.get();
        releaseStaleShares();
        return handle;
    }

    void releaseShare(const std::string& key)
    {
        auto found = shares.find(key);
        if (found != shares.end() && found->second.users > 0)
            --found->second.users;
        releaseStaleShares();
    }

    // A share that no transfer uses and whose generation has been replaced will never be
    // used again: its connections are closed.
    void releaseStaleShares()
    {
        for (auto it = shares.begin(); it != shares.end();) {
            const auto& share = it->second;
            if (share.users == 0 && share.generation < latestGeneration[share.identity]) {
                it = shares.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Builds the easy handle; nothing (with the error) when the request cannot be sent.
    std::optional<HttpError> setUp(Transfer& transfer)
    {
        if (tlsProblem)
            return HttpError::url(HttpErrorCode::SecureConnectionFailed, std::string(kSecureConnectionFailed) + " (" + *tlsProblem + ")");
        if (!isHttpUrl(transfer.request.url))
            return HttpError::url(HttpErrorCode::UnsupportedURL, "unsupported URL");
        transfer.easy.reset(curl_easy_init());
        CURL* easy = transfer.easy.get();
        if (!easy)
            return HttpError::url(HttpErrorCode::Unknown, "The request could not be created.");

        // Server trust is judged by our own policy inside the TLS handshake, so curl's
        // checks are off and no CA bundle is loaded per connection. Every option trust
        // depends on must take: a request goes out with all of them or not at all (with
        // curl's checks off and no policy in the handshake, any certificate would pass).
        std::optional<std::string> refusedOption;
        auto trustOption = [&](const char* name, CURLcode code) {
            if (code != CURLE_OK && !refusedOption)
                refusedOption = std::string(name) + " (" + curl_easy_strerror(code) + ")";
        };
        trustOption("CURLOPT_PROTOCOLS_STR", curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
        trustOption("CURLOPT_REDIR_PROTOCOLS_STR", curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
        trustOption("CURLOPT_SSL_VERIFYPEER", curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L));
        trustOption("CURLOPT_SSL_VERIFYHOST", curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L));
        trustOption("CURLOPT_CAINFO", curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr));
        trustOption("CURLOPT_CAPATH", curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr));
        trustOption("CURLOPT_SSL_CTX_FUNCTION", curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, onSslContext));
        trustOption("CURLOPT_SSL_CTX_DATA", curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &transfer));
        CURLSHcode shareFailure = CURLSHE_OK;
        if (CURLSH* share = acquireShare(transfer, shareFailure))
            trustOption("CURLOPT_SHARE", curl_easy_setopt(easy, CURLOPT_SHARE, share));
        else if (!refusedOption)
            refusedOption = std::string("CURLSHOPT_SHARE (") + curl_share_strerror(shareFailure) + ")";
        if (refusedOption) {
            logf("ERROR: HTTP request refused: libcurl did not take {}", *refusedOption);
            return HttpError::url(HttpErrorCode::SecureConnectionFailed, kSecureConnectionFailed);
        }

        const auto& request = transfer.request;
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, transfer.options.followRedirects ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        if (transfer.options.download)
            curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
        // A proxy's answer to CONNECT is not the server's response.
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

        const std::string& method = request.method;
        // Methods that carry a body send an empty one (with "Content-Length: 0") when the
        // serialiser made none.
        const bool bodyMethod = method == "POST" || method == "PUT" || method == "PATCH";
        if (bodyMethod && !request.body && !request.bodyStream)
            transfer.request.body = Bytes();
        const bool hasBody = request.body.has_value() || request.bodyStream;
        if (method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (method == "GET" && !hasBody) {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else {
            if (method != "POST" || !hasBody)
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
            if (request.bodyStream) {
                curl_easy_setopt(easy, CURLOPT_POST, 1L);
                curl_easy_setopt(easy, CURLOPT_READFUNCTION, onReadBody);
                curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
                curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, onSeekBody);
                curl_easy_setopt(easy, CURLOPT_SEEKDATA, &transfer);
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodyStream->length()));
            } else if (request.body) {
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->empty() ? "" : reinterpret_cast<const char*>(request.body->data()));
            }
        }

        curl_slist* list = nullptr;
        auto add = [&](const std::string& line) {
            if (curl_slist* grown = curl_slist_append(list, line.c_str()))
                list = grown;
        };
        for (const auto& [name, value] : request.headers.fields()) {
            if (name.empty() || isUnsafeHeaderText(name) || isUnsafeHeaderText(value) || name.find(':') != std::string::npos) {
                logf("HTTP request header \"{}\" dropped: it holds a line break, a NUL or a colon", isUnsafeHeaderText(name) ? std::string("?") : name);
                continue;
            }
            // curl drops a field written "Name:" and sends an empty one written "Name;".
            add(value.empty() ? name + ";" : name + ": " + value);
        }
        if (hasBody) {
            // No waiting for "100 Continue", and no type the serialiser did not choose.
            add("Expect:");
            if (!request.headers.contains("Content-Type"))
                add("Content-Type:");
        }
        transfer.headerList.reset(list);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

        const double timeout = request.timeoutInterval > 0 ? request.timeoutInterval : 60.0;
        transfer.idleLimit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
        transfer.touch();
        return std::nullopt;
    }

    void finish(Transfer& transfer, std::optional<HttpError> error)
    {
        HttpTransferResult result;
        // Status, URL, headers and body all come from one response; a failure after a
        // redirect is reported on its own, without the head of the hop that led to it.
        if (transfer.statusCode > 0 && transfer.headersComplete && !(error && transfer.heldHeadIsEarlierHop())) {
            HttpURLResponse response;
            response.url = transfer.responseUrl;
            response.statusCode = transfer.statusCode;
            response.headers = std::move(transfer.headers);
            result.response = std::move(response);
            if (!transfer.body.empty())
                result.body = std::move(transfer.body);
        }
        result.error = std::move(error);
        --active;
        if (!transfer.completion)
            return;
        ++depth;
        try {
            transfer.completion(std::move(result));
        } catch (const std::exception& exception) {
            logf("HTTP transfer completion failed: {}", exception.what());
        } catch (...) {
            logf("HTTP transfer completion failed");
        }
        --depth;
    }

    // Takes a running transfer out of curl; null when none runs under that id.
    std::unique_ptr<Transfer> takeRunning(TaskId id)
    {
        auto found = running.find(id);
        if (found == running.end())
            return nullptr;
        auto transfer = std::move(found->second);
        running.erase(found);
        curl_multi_remove_handle(multi.get(), transfer->easy.get());
        return transfer;
    }

    // Takes the transfer out of curl and completes it.
    void complete(TaskId id, std::optional<HttpError> error)
    {
        auto transfer = takeRunning(id);
        if (!transfer)
            return;
        const std::string shareKey = transfer->shareKey;
        finish(*transfer, std::move(error));
        if (destroyed)
            return;
        transfer->easy.reset();
        releaseShare(shareKey);
    }

    void add(std::unique_ptr<Transfer> transfer)
    {
        ++active;
        if (auto error = setUp(*transfer)) {
            deferred.emplace_back(std::move(transfer), std::move(*error));
            schedulePendingWork();
            return;
        }
        const TaskId id = transfer->id;
        CURL* easy = transfer->easy.get();
        running.emplace(id, std::move(transfer));
        curl_multi_add_handle(multi.get(), easy);
        startAtOnce();
        scheduleIdleCheck();
    }

    void cancel(TaskId id)
    {
        auto transfer = takeRunning(id);
        if (!transfer)
            return;
        deferred.emplace_back(std::move(transfer), HttpError::cancelled());
        schedulePendingWork();
    }

    void schedulePendingWork()
    {
        if (pendingWork || tearingDown)
            return;
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        attachSource(pendingWork, source, runPendingWork);
    }

    static gboolean runPendingWork(gpointer user)
    {
        auto& engine = takeFiredSource(user, &Engine::pendingWork);
        if (engine.destroyed)
            return G_SOURCE_REMOVE;
        auto work = std::move(engine.deferred);
        engine.deferred.clear();
        for (auto& [transfer, error] : work) {
            const std::string shareKey = transfer->shareKey;
            const bool hadHandle = transfer->easy != nullptr;
            engine.finish(*transfer, std::move(error));
            if (engine.destroyed)
                return G_SOURCE_REMOVE;
            transfer->easy.reset();
            if (hadHandle)
                engine.releaseShare(shareKey);
        }
        return G_SOURCE_REMOVE;
    }

    // Idle timeouts: a transfer without any traffic for its timeout fails. One timer, set
    // for the earliest deadline; traffic only moves timestamps.
    void scheduleIdleCheck()
    {
        idleTimer.reset();
        if (running.empty() || tearingDown)
            return;
        auto earliest = Clock::time_point::max();
        for (const auto& [id, transfer] : running)
            earliest = std::min(earliest, transfer->lastActivity + transfer->idleLimit);
        const auto wait = std::max<std::chrono::milliseconds::rep>(
            std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now()).count(), 0);
        attachSource(idleTimer, g_timeout_source_new(static_cast<guint>(std::min<std::chrono::milliseconds::rep>(wait, G_MAXUINT))),
            onIdleCheck);
    }

    static gboolean onIdleCheck(gpointer user)
    {
        auto& engine = takeFiredSource(user, &Engine::idleTimer);
        if (engine.destroyed)
            return G_SOURCE_REMOVE;
        const auto now = Clock::now();
        std::vector<TaskId> expired;
        for (const auto& [id, transfer] : engine.running) {
            if (transfer->lastActivity + transfer->idleLimit <= now)
                expired.push_back(id);
        }
        for (TaskId id : expired) {
            engine.complete(id, HttpError::timedOut());
            if (engine.destroyed)
                return G_SOURCE_REMOVE;
        }
        engine.scheduleIdleCheck();
        return G_SOURCE_REMOVE;
    }
};

HttpClient::HttpClient()
    : m_engine(std::make_unique<Engine>())
{
}

HttpClient::~HttpClient()
{
    // Destroyed from inside one of its own completions: the engine is still on the stack,
    // so it is released when the current callback has returned.
    if (m_engine->depth > 0) {
        m_engine->destroyed = true;
        Engine* engine = m_engine.release();
        GSource* later = g_idle_source_new();
        g_source_set_callback(later, [](gpointer data) -> gboolean {
            delete static_cast<Engine*>(data);
            return G_SOURCE_REMOVE;
        }, engine, nullptr);
        g_source_attach(later, engine->context.get());
        g_source_unref(later);
    }
}

std::size_t HttpClient::activeCount() const
{
    return m_engine->active;
}

HttpClient::TaskId HttpClient::start(HttpRequest request, HttpTransferOptions options, Completion completion)
{
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->options = std::move(options);
    transfer->completion = std::move(completion);
    const TaskId id = m_engine->nextId++;
    transfer->id = id;
    m_engine->add(std::move(transfer));
    return id;
}

void HttpClient::cancel(TaskId id)
{
    m_engine->cancel(id);
}

} // namespace tsr
