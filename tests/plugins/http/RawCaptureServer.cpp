/*
 * Records raw requests with one thread that takes connections one at a time from a listening
 * loopback socket. The constructor binds and listens before it starts that thread, so clients can
 * connect as soon as the object exists. Each request is stored under the mutex before its answer
 * is written, so a client that has read its answer finds its request in requests().
 */
#include "RawCaptureServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tsr::testing {

namespace {

// Port 0, left by the zeroed address, lets the kernel pick a free port, which getsockname then
// reads back. The caller owns the returned descriptor.
int boundLoopbackSocket(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no loopback socket");
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

int closedLoopbackPort()
{
    // The socket is bound but never listens, so the port it gives back was free a moment ago.
    int port = 0;
    ::close(boundLoopbackSocket(port));
    return port;
}

RawCaptureServer::RawCaptureServer()
{
    m_listener = boundLoopbackSocket(m_port);
    ::listen(m_listener, SOMAXCONN);
    m_thread = std::thread([this] { serve(); });
}

RawCaptureServer::~RawCaptureServer()
{
    // The loop checks this flag between connections, so join waits for the current client and at
    // most one 20 ms poll. The listener is closed after that because the thread still uses it.
    m_stopping = true;
    m_thread.join();
    ::close(m_listener);
}

std::string RawCaptureServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> RawCaptureServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void RawCaptureServer::serve()
{
    while (!m_stopping) {
        pollfd waiting { m_listener, POLLIN, 0 };
        if (::poll(&waiting, 1, 20) <= 0)
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::string request;
        char buffer[65536];
        // npos means the head is still incomplete; later this is the full size of head and body.
        std::size_t expected = std::string::npos;
        // Idle polls add up over the whole connection and are not reset by data: 100 of 20 ms end
        // the read after about two seconds of silence, and what came so far is still stored.
        for (int idle = 0; idle < 100 && (expected == std::string::npos || request.size() < expected);) {
            pollfd readable { client, POLLIN, 0 };
            if (::poll(&readable, 1, 20) <= 0) {
                ++idle;
                continue;
            }
            const ssize_t count = ::read(client, buffer, sizeof buffer);
            if (count <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(count));
            const auto headEnd = request.find("\r\n\r\n");
            if (expected == std::string::npos && headEnd != std::string::npos) {
                std::size_t length = 0;
                // Header names ignore case, so a lowered copy is searched and the stored request
                // keeps its bytes.
                std::string lower = request.substr(0, headEnd);
                for (char& c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // The leading line break keeps a longer name that ends in content-length from
                // matching; 17 is the length of the searched text.
                if (const auto field = lower.find("\r\ncontent-length:"); field != std::string::npos)
                    length = std::stoul(lower.substr(field + 17));
                // A head of 80 bytes with a length of 5 gives 80 + 4 + 5 = 89.
                expected = headEnd + 4 + length;
            }
        }
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        // The body names the request's target, so a client that mixed answers up would show.
        const auto targetStart = request.find(' ');
        // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from
        // 4, "/a". Without two spaces it is empty.
        const auto targetEnd = targetStart == std::string::npos ? targetStart : request.find(' ', targetStart + 1);
        const std::string target = targetEnd == std::string::npos ? "" : request.substr(targetStart + 1, targetEnd - targetStart - 1);
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(target.size())
            + "\r\nConnection: close\r\n\r\n" + target;
        [[maybe_unused]] auto written = ::write(client, answer.data(), answer.size());
        ::close(client);
    }
}

} // namespace tsr::testing
