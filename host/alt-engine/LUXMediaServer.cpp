#include "host/alt-engine/LUXMediaServer.h"

#include "base/Log.h"
#include "base/RandomToken.h"
#include "base/Text.h"
#include "base/Url.h"
#include "base/Value.h"
#include "core/TSRPreferences.h"
#include "host/TSRSchemeFileResponder.h"
#include "host/alt-engine/LUXAssetHandler.h"
#include "platform/PlatformWebView.h"

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tsr {

// Held by shared_ptr from the server object and its threads, so it outlives the server while a
// request is still running. The origin, token and port are set in start() before the accept thread
// exists and are read without the lock; basePath can change later, so it needs the mutex.
struct LUXMediaServer::State {
    std::mutex mutex;
    std::optional<std::string> basePath;
    std::string origin;
    std::string token;
    std::uint16_t port = 0;
    // Requests being answered, each on its own thread.
    std::atomic<int> active { 0 };
};

namespace {

// How many requests are answered at once. A media player opens a new request for every
// seek and drops the old one, so a few threads are plenty.
constexpr int kMaxThreads = 8;
// A request head larger than this is no media request.
constexpr std::size_t kMaxHeadSize = 16 * 1024;
// Seconds a silent peer may hold a thread.
constexpr int kSocketTimeout = 15;
// Each thread sending a file holds one buffer of this size, so eight of them use 512 KiB.
constexpr std::size_t kChunkSize = 64 * 1024;

struct Request {
    std::string method;
    std::string target;
    // Header names lower-cased.
    std::map<std::string, std::string> headers;
};

// Expects the request line and headers, each ending in CRLF, without the final blank line. Gives
// nullopt for a malformed request line or a header line without a colon, which serve answers with
// 400.
std::optional<Request> parseHead(std::string_view head)
{
    Request request;
    auto lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    const auto lastSpace = requestLine.rfind(' ');
    // Fewer than two spaces means the method, target or version is absent.
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace)
        return std::nullopt;
    request.method = std::string(requestLine.substr(0, firstSpace));
    // The target is all that lies between the first and the last space, so "GET /a b HTTP/1.1"
    // gives "/a b".
    request.target = std::string(requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1));
    // rfind with position 0 tests only the start of the version, so both 1.0 and 1.1 pass. "GET
    // HTTP/1.1" with two spaces reaches this test with an empty target and is refused.
    if (requestLine.substr(lastSpace + 1).rfind("HTTP/1.", 0) != 0 || request.target.empty())
        return std::nullopt;
    while (lineEnd != std::string_view::npos) {
        const auto start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        if (line.empty())
            break;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        request.headers[toLower(trimmed(line.substr(0, colon)))] = std::string(trimmed(line.substr(colon + 1)));
    }
    return request;
}

// send may take only part of the data, so the loop goes on from where it stopped. False means the
// peer is gone or the send timeout ran out, and the caller has to give up the connection.
bool writeAll(int out, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a connection the player has dropped would raise
        // SIGPIPE, which by default ends the whole process.
        const ssize_t sent = send(out, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Adds "Connection: close" to every response, because serve handles one request per connection.
// The caller supplies Content-Length.
bool writeHead(int out, int status, const char* reason, const std::vector<std::pair<std::string, std::string>>& headers)
{
    std::string head = fmt::format("HTTP/1.1 {} {}\r\n", status, reason);
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    return writeAll(out, head.data(), head.size());
}

void writeError(int out, int status, const char* reason)
{
    writeHead(out, status, reason, { { "Content-Length", "0" }, { "Cache-Control", "no-cache" } });
}

// Closes the file on every return path of answer. It must not be copied, since both copies would
// close the same descriptor.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Checks the method, host and token before it looks at any file. Each refusal sends a complete
// response with no body; closing the connection is left to serveOnThread.
void answer(LUXMediaServer::State& state, const Request& request, int out)
{
    const bool head = request.method == "HEAD";
    if (request.method != "GET" && !head) {
        writeHead(out, 405, "Method Not Allowed", { { "Allow", "GET, HEAD" }, { "Content-Length", "0" } });
        return;
    }
    // Only requests addressed to the loopback address itself: a name that a hostile site
    // made resolve to 127.0.0.1 arrives with that name as its host.
    auto host = request.headers.find("host");
    if (host == request.headers.end() || host->second != fmt::format("127.0.0.1:{}", state.port)) {
        writeError(out, 403, "Forbidden");
        return;
    }
    const std::string_view target = request.target;
    // A target is a slash, the token, then the page path. With token "ab12" the prefix size is 5,
    // and "/ab12/v/a.mp4" has its slashes at 0 and 5. The length test comes first so that both
    // indexes are in range.
    const std::size_t prefixSize = 1 + state.token.size();
    if (target.size() <= prefixSize || target[0] != '/' || target[prefixSize] != '/'
        || !sameToken(target.substr(1, state.token.size()), state.token)) {
        writeError(out, 404, "Not Found");
        return;
    }
    auto url = Url::parse(state.origin + std::string(target.substr(prefixSize)));
    if (!url) {
        writeError(out, 400, "Bad Request");
        return;
    }
    std::optional<std::string> basePath;
    {
        // Copied so that the lock is not held while the file is opened and sent; a directory
        // switch in the meantime leaves this request on the old directory.
        std::lock_guard<std::mutex> lock(state.mutex);
        basePath = state.basePath;
    }
    // No index fallback here: a path without an extension ends in 404, as an HTML page is of no
    // use to a player.
    const auto path = LUXAssetHandler::filePathFor(basePath, *url, false);
    FileDescriptor file;
    struct stat status {};
    if (path)
        file.fd = open(path->c_str(), O_RDONLY | O_CLOEXEC);
    // fstat asks the open descriptor rather than the path, so the type and size belong to the very
    // file that is sent, even if the path is replaced meanwhile. Directories open without error
    // and are turned away by S_ISREG.
    if (file.fd < 0 || fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        writeError(out, 404, "Not Found");
        return;
    }

    const auto size = static_cast<std::uint64_t>(status.st_size);
    const std::string mimeType = LUXAssetHandler::getMimeType(url->pathExtension());
    // The server's origin differs from the page's, so media loaded in CORS mode needs the page
    // origin named here. Accept-Ranges tells the player that it can seek.
    std::vector<std::pair<std::string, std::string>> headers { { "Content-Type", mimeType },
        { "Cache-Control", "no-cache" }, { "Accept-Ranges", "bytes" }, { "Access-Control-Allow-Origin", state.origin } };
    // For an empty file size - 1 would wrap round to the largest 64-bit value, hence the zero.
    LUXAssetHandler::ByteRange range { 0, size ? size - 1 : 0 };
    auto rangeHeader = request.headers.find("range");
    const auto rangeParse = rangeHeader == request.headers.end() ? LUXAssetHandler::RangeParse::None
                                                                  : LUXAssetHandler::parseRange(rangeHeader->second, size, range);
    if (rangeParse == LUXAssetHandler::RangeParse::Unsatisfiable) {
        headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
        headers.emplace_back("Content-Length", "0");
        writeHead(out, 416, "Range Not Satisfiable", headers);
        return;
    }
    std::uint64_t length = size;
    if (rangeParse == LUXAssetHandler::RangeParse::Satisfiable) {
        // Both ends are inclusive: first 100 and last 199 of a 1000-byte file give length 100 and
        // "bytes 100-199/1000".
        length = range.last - range.first + 1;
        headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", range.first, range.last, size));
    }
    headers.emplace_back("Content-Length", std::to_string(length));
    const bool partial = rangeParse == LUXAssetHandler::RangeParse::Satisfiable;
    // A HEAD request stops here with the headers a GET would get, Content-Length included.
    if (!writeHead(out, partial ? 206 : 200, partial ? "Partial Content" : "OK", headers) || head)
        return;

    // The file goes out a piece at a time; a player that seeks drops the connection, which
    // ends the loop at the next write.
    std::vector<char> buffer(kChunkSize);
    auto offset = static_cast<off_t>(partial ? range.first : 0);
    while (length > 0) {
        // The last piece is cut to what remains: 150000 bytes go out as 65536, 65536 and 18928
        // when the reads are full. If the file has shrunk, pread gives 0 and the connection closes
        // short of the announced length.
        const ssize_t got = pread(file.fd, buffer.data(), std::min<std::uint64_t>(length, buffer.size()), offset);
        if (got <= 0 || !writeAll(out, buffer.data(), static_cast<std::size_t>(got)))
            return;
        offset += got;
        length -= static_cast<std::uint64_t>(got);
    }
}

// Reads until the blank line that ends the head, then answers once. It never closes the
// connection; that is the caller's part on every path.
void serve(LUXMediaServer::State& state, int connection)
{
    const timeval timeout { kSocketTimeout, 0 };
    // A recv or send that exceeds the timeout fails with -1, which the loops here treat like a
    // lost connection.
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::string head;
    std::array<char, 4096> buffer {};
    // The head may arrive in pieces. Searching the whole string again finds a terminator split
    // between two reads.
    while (head.find("\r\n\r\n") == std::string::npos) {
        // Tested before each read, so the string can grow to at most 16384 + 4096 = 20480 bytes.
        if (head.size() > kMaxHeadSize) {
            writeError(connection, 431, "Request Header Fields Too Large");
            return;
        }
        const ssize_t got = recv(connection, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        head.append(buffer.data(), static_cast<std::size_t>(got));
    }
    const auto headEnd = head.find("\r\n\r\n");
    // The last read can bring the terminator beyond the limit, so its position is checked once
    // more.
    if (headEnd > kMaxHeadSize) {
        writeError(connection, 431, "Request Header Fields Too Large");
        return;
    }
    // The two extra characters keep the CRLF of the last header line, as parseHead expects.
    // Anything after the head is ignored.
    auto request = parseHead(std::string_view(head).substr(0, headEnd + 2));
    if (!request) {
        writeError(connection, 400, "Bad Request");
        return;
    }
    answer(state, *request, connection);
}

// Takes the state by value, so that it stays alive after the server object is destroyed. It owns
// the connection and one count in active, and gives both back even when serve throws.
void serveOnThread(std::shared_ptr<LUXMediaServer::State> state, int connection)
{
    // Exceptions must not leave the thread.
    try {
        serve(*state, connection);
    } catch (const std::exception& error) {
        logf("ERROR: LUXMediaServer: {}", error.what());
    } catch (...) {
        logLine("ERROR: LUXMediaServer: unknown exception");
    }
    shutdown(connection, SHUT_RDWR);
    close(connection);
    // Lowered last, so a slot becomes free only once its socket is closed.
    --state->active;
}

// Accepts connections until the stop descriptor is signalled. Each request is answered on
// a thread of its own; beyond the limit new connections are closed at once, and the player
// tries again.
void acceptLoop(std::shared_ptr<LUXMediaServer::State> state, int listener, int stop)
{
    std::array<pollfd, 2> watched { pollfd { listener, POLLIN, 0 }, pollfd { stop, POLLIN, 0 } };
    while (true) {
        // Waits without a time limit; the stop descriptor is what ends the wait when no player
        // connects.
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Looked at before the listener, so a connection still waiting is not accepted once the
        // server is stopping.
        if (watched[1].revents)
            break;
        if (!(watched[0].revents & POLLIN))
            continue;
        const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // Test and increment are separate steps, yet the limit holds: only this thread raises the
        // count, and request threads can only lower it.
        if (state->active >= kMaxThreads) {
            close(connection);
            continue;
        }
        // Raised before the thread starts, since a quick request could otherwise lower the count
        // first.
        ++state->active;
        try {
            std::thread(serveOnThread, state, connection).detach();
        } catch (...) {
            // No thread took over the connection, so it is closed and its slot returned here.
            close(connection);
            --state->active;
        }
    }
}

} // namespace

// Gives nullptr, after logging, when the token, the socket or the stop descriptor cannot be had.
// An early return after the server object is made leaves cleaning up to its destructor.
std::unique_ptr<LUXMediaServer> LUXMediaServer::start(const std::string& origin, std::optional<std::string> basePath)
{
    auto state = std::make_shared<State>();
    state->origin = origin;
    state->basePath = std::move(basePath);
    state->token = randomToken();
    if (state->token.empty()) {
        logLine("ERROR: LUXMediaServer: no random token could be made");
        return nullptr;
    }

    std::unique_ptr<LUXMediaServer> server(new LUXMediaServer);
    server->m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back into address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (server->m_listener < 0 || bind(server->m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || listen(server->m_listener, 16) != 0
        || getsockname(server->m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        logf("ERROR: LUXMediaServer: cannot listen on the loopback address: {}", std::strerror(errno));
        return nullptr;
    }
    // Needed before the thread starts, because answer compares the Host header with it.
    state->port = ntohs(address.sin_port);
    server->m_stop = eventfd(0, EFD_CLOEXEC);
    if (server->m_stop < 0) {
        logf("ERROR: LUXMediaServer: {}", std::strerror(errno));
        return nullptr;
    }
    server->m_state = state;
    // Started last, when everything the loop and its request threads read is in place.
    server->m_thread = std::thread(acceptLoop, state, server->m_listener, server->m_stop);
    return server;
}

LUXMediaServer::~LUXMediaServer()
{
    // Requests in flight keep the state alive and end on their own, at the latest when
    // their peer has been silent for the socket timeout.
    if (m_thread.joinable()) {
        // An eventfd takes exactly eight bytes; adding a non-zero value makes it readable, which
        // wakes poll in acceptLoop.
        const std::uint64_t one = 1;
        (void)!write(m_stop, &one, sizeof one);
        // The loop still polls both descriptors until it returns, so they are closed only after
        // the join. Closed earlier, their numbers could be reused for something else.
        m_thread.join();
    }
    if (m_stop >= 0)
        close(m_stop);
    if (m_listener >= 0)
        close(m_listener);
}

// Takes effect for requests that have not yet copied the base path; those already past that step
// finish from the old directory.
void LUXMediaServer::setAssetPath(std::string path)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->basePath = std::move(path);
}

std::uint16_t LUXMediaServer::port() const { return m_state->port; }

std::string LUXMediaServer::baseURL() const { return fmt::format("http://127.0.0.1:{}/{}", m_state->port, m_state->token); }

PlatformUserScript LUXMediaServer::pageScript() const
{
    // The script keeps what the page wrote: the src property, currentSrc and
    // getAttribute("src") read back page-origin URLs, while the attribute the player loads
    // names this server. Elements the parser creates are caught by a mutation observer
    // before their load starts; `new Audio(url)` is wrapped because it sets the attribute
    // where no script hook sees it.
    static const char* source = R"JS((function () {
  'use strict';
  var origin = __ORIGIN__;
  var server = __SERVER__;
  // Only documents of the page origin itself learn the server's address: frames of other
  // origins and sandboxed frames (whose origin is opaque) get nothing.
  if (self.origin !== origin || !window.HTMLMediaElement) {
    return;
  }
  var elementPrototype = Element.prototype;
  var setAttribute = elementPrototype.setAttribute;
  var getAttribute = elementPrototype.getAttribute;
  var querySelectorAll = elementPrototype.querySelectorAll;
  var written = new WeakMap();

  function isMedia(element) {
    return element instanceof HTMLMediaElement || element instanceof HTMLSourceElement;
  }
  function toServer(value) {
    var url;
    try {
      url = new URL(value, document.baseURI);
    } catch (error) {
      return null;
    }
    if (url.protocol + '//' + url.host !== origin) {
      return null;
    }
    return server + url.pathname + url.search + url.hash;
  }
  function fromServer(value) {
    if (typeof value === 'string' && value.indexOf(server + '/') === 0) {
      return origin + value.slice(server.length);
    }
    return value;
  }
  function write(element, value) {
    value = String(value);
    var mapped = toServer(value);
    if (mapped === null) {
      written.delete(element);
      setAttribute.call(element, 'src', value);
      return;
    }
    written.set(element, { text: value, mapped: mapped });
    setAttribute.call(element, 'src', mapped);
  }
  // Points an attribute that something other than the hooks below wrote at the server.
  // Sources elsewhere are left untouched: writing them again would restart their load
  // and wake the observer once more.
  function adopt(element) {
    var current = getAttribute.call(element, 'src');
    var mapped = current === null ? null : toServer(current);
    if (mapped === null) {
      return;
    }
    written.set(element, { text: current, mapped: mapped });
    setAttribute.call(element, 'src', mapped);
  }
  function isSrc(name) {
    return String(name).toLowerCase() === 'src';
  }

  [HTMLMediaElement.prototype, HTMLSourceElement.prototype].forEach(function (prototype) {
    var src = Object.getOwnPropertyDescriptor(prototype, 'src');
    Object.defineProperty(prototype, 'src', {
      configurable: true,
      enumerable: src.enumerable,
      get: function () { return fromServer(src.get.call(this)); },
      set: function (value) { write(this, value); }
    });
  });
  var currentSrc = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'currentSrc');
  Object.defineProperty(HTMLMediaElement.prototype, 'currentSrc', {
    configurable: true,
    enumerable: currentSrc.enumerable,
    get: function () { return fromServer(currentSrc.get.call(this)); }
  });
  elementPrototype.setAttribute = function (name, value) {
    if (isMedia(this) && isSrc(name)) {
      write(this, value);
      return;
    }
    return setAttribute.apply(this, arguments);
  };
  elementPrototype.getAttribute = function (name) {
    if (isMedia(this) && isSrc(name)) {
      var current = getAttribute.call(this, 'src');
      var record = written.get(this);
      return record && record.mapped === current ? record.text : fromServer(current);
    }
    return getAttribute.apply(this, arguments);
  };

  var NativeAudio = window.Audio;
  var Audio = function Audio(src) {
    var audio = new NativeAudio();
    if (arguments.length > 0 && src !== undefined) {
      write(audio, src);
    }
    return audio;
  };
  Audio.prototype = NativeAudio.prototype;
  window.Audio = Audio;

  function scan(node) {
    if (node.nodeType !== 1) {
      return;
    }
    if (isMedia(node)) {
      adopt(node);
    }
    Array.prototype.forEach.call(querySelectorAll.call(node, 'audio[src], video[src], source[src]'), adopt);
  }
  new MutationObserver(function (records) {
    records.forEach(function (record) {
      if (record.type === 'attributes') {
        if (isMedia(record.target)) {
          adopt(record.target);
        }
      } else {
        Array.prototype.forEach.call(record.addedNodes, scan);
      }
    });
  }).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['src'] });
})();
)JS";
    std::string script = source;
    // Replaces the first occurrence only, so each placeholder must appear exactly once in the
    // template; if one were absent, replace would throw std::out_of_range. The placeholders stand
    // unquoted in the script, so the quotes of the string literal have to come from dump.
    auto replace = [&script](std::string_view placeholder, const std::string& value) {
        const auto at = script.find(placeholder);
        script.replace(at, placeholder.size(), Value(value).dump());
    };
    replace("__ORIGIN__", m_state->origin);
    replace("__SERVER__", baseURL());
    return PlatformUserScript { std::move(script), true, false };
}

} // namespace tsr
