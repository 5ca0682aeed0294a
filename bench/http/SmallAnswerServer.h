#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tsr::bench {

// A listening TCP socket on 127.0.0.1 at a port the system chooses (written to `port`).
inline int listenOnLoopback(int& port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ::listen(listener, 64);
    port = ntohs(address.sin_port);
    return listener;
}

// A loopback HTTP/1.1 server for request-rate benchmarks: it keeps every connection open
// and answers each request with the same small JSON body, head and body in one write, as
// web servers answer small requests. The test library's server writes head and body
// separately, hands every connection to a worker thread and closes it after five requests,
// which measured the server more than the client.
class SmallAnswerServer {
public:
    SmallAnswerServer()
    {
        const std::string body = R"({"id":1,"name":"small","ok":true})";
        // A type nobody compresses: clients that ask for compressed answers and clients that
        // do not get the same bytes.
        m_answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nKeep-Alive: timeout=60\r\n\r\n" + body;
        m_listener = listenOnLoopback(m_port);
        m_acceptor = std::thread([this] { acceptConnections(); });
    }

    ~SmallAnswerServer()
    {
        m_stopping = true;
        m_acceptor.join();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int connection : m_connections) {
                if (connection >= 0)
                    ::shutdown(connection, SHUT_RDWR);
            }
        }
        for (auto& worker : m_workers)
            worker.join();
        ::close(m_listener);
    }

    SmallAnswerServer(const SmallAnswerServer&) = delete;
    SmallAnswerServer& operator=(const SmallAnswerServer&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    void acceptConnections()
    {
        while (!m_stopping) {
            pollfd waiting { m_listener, POLLIN, 0 };
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            const int on = 1;
            ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_connections.push_back(connection);
            m_workers.emplace_back([this, connection] { serve(connection); });
        }
    }

    void serve(int connection)
    {
        std::string pending;
        char buffer[8192];
        for (;;) {
            const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            pending.append(buffer, static_cast<std::size_t>(count));
            // Requests without a body: each ends with an empty line.
            std::size_t end;
            bool ok = true;
            while (ok && (end = pending.find("\r\n\r\n")) != std::string::npos) {
                pending.erase(0, end + 4);
                ok = ::send(connection, m_answer.data(), m_answer.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(m_answer.size());
            }
            if (!ok)
                break;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& open : m_connections) {
            if (open == connection)
                open = -1;
        }
        ::close(connection);
    }

    std::string m_answer;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<int> m_connections;
    std::vector<std::thread> m_workers;
};

} // namespace tsr::bench
