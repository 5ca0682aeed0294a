#pragma once

#include <atomic>
#include <functional>
#include <httplib.h>
#include <memory>
#include <string>
#include <thread>

namespace tsr::testing {

class TestIdentity;

// An HTTP or HTTPS server on 127.0.0.1 and a free port, run by the test on its own thread
// and stopped when the object goes away.
class LoopbackServer {
public:
    enum class Kind { Http, Https, HttpsRequiringClientCertificate };

    // For HTTPS, `identity` is the server's certificate and `chain` the certificates sent
    // after it; with client certificates required, `clientIssuer` is the one accepted CA.
    explicit LoopbackServer(Kind kind = Kind::Http, const TestIdentity* identity = nullptr,
        std::vector<const TestIdentity*> chain = {}, const TestIdentity* clientIssuer = nullptr);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return *m_server; }
    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" or "https://..." (host may be replaced, e.g. "localhost").
    std::string url(const std::string& path = "/", const std::string& host = "127.0.0.1") const;
    // The URL of this server's /redirect-to route that answers 302 to `target`.
    std::string redirectTo(const std::string& target) const;
    // Starts serving; call after the routes are in place.
    void start();

    // Installs the routes most tests use (see LoopbackServer.cpp).
    void installStandardRoutes();
    // How many requests reached any handler.
    int requestCount() const { return m_requests.load(); }

    // Handlers that wait (slow responses) give up when this is set, so a stopping server
    // never waits for them.
    std::atomic<bool> stopping { false };

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    bool m_https = false;
    std::atomic<int> m_requests { 0 };
};

} // namespace tsr::testing
