#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tsr::testing {

// A minimal HTTP/1.1 server on 127.0.0.1 that keeps every request exactly as it arrived on
// the wire (head and body) and answers each with 200 and the request target as its body.
// For tests of wire details that a full server would normalise away, and for load: it
// accepts with the system's largest backlog.
class RawCaptureServer {
public:
    RawCaptureServer();
    ~RawCaptureServer();

    int port() const { return m_port; }
    std::string url(const std::string& path = "/") const;
    std::vector<std::string> requests() const;

private:
    void serve();

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping { false };
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// A loopback port on which nothing listens.
int closedLoopbackPort();

} // namespace tsr::testing
