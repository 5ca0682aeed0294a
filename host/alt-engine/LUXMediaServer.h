#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace tsr {

struct PlatformUserScript;

// Serves the page origin's media files over HTTP on the loopback interface, because the web
// view's media player only plays http(s), blob and file sources and fails at once on the
// page's own scheme. It listens on 127.0.0.1 at a port the system picks, answers only GET
// and HEAD for paths under a random token that only the page learns, and only for files the
// asset handler would serve for the same path (without its index fallback). Files are
// streamed in pieces and byte ranges are honoured, so seeking in a long file never reads it
// whole. A page script rewrites media sources on the page origin to this server.
//
// Connections are accepted on a thread of the server's own and each request is answered on a
// thread of its own, so media keep flowing while the main thread is busy; the public
// functions are main thread only.
class LUXMediaServer {
public:
    // The server for the page origin "<scheme>://<host>", serving from basePath. Nothing
    // when it cannot listen.
    static std::unique_ptr<LUXMediaServer> start(const std::string& origin, std::optional<std::string> basePath);
    ~LUXMediaServer();

    LUXMediaServer(const LUXMediaServer&) = delete;
    LUXMediaServer& operator=(const LUXMediaServer&) = delete;

    // Serves from another directory from the next request on (a snapshot switch).
    void setAssetPath(std::string path);

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>/<token>": a page-origin URL's path appended to it names the
    // same file.
    std::string baseURL() const;

    // Injected at document start in every frame: in documents of the page origin (a blank
    // frame the page creates is one) it points <audio>, <video> and <source> sources on that
    // origin at baseURL(), whether they are written in HTML or set by script, and reads them
    // back as the page set them. Other documents, sandboxed ones included, get nothing.
    PlatformUserScript pageScript() const;

    struct State;

private:
    LUXMediaServer() = default;

    std::shared_ptr<State> m_state;
    int m_listener = -1;
    // Signalled to end the accepting thread.
    int m_stop = -1;
    std::thread m_thread;
};

} // namespace tsr
