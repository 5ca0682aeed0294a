#pragma once

// A raw HTTP exchange with a server on the loopback interface, for tests of servers that the
// program runs itself.

#include <arpa/inet.h>
#include <cstdint>
#include <map>
#include <netinet/in.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace tsr::testing {

struct LoopbackResponse {
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;

    std::string header(const std::string& name) const
    {
        auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

inline int loopbackConnect(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // A server that never answers fails the test instead of hanging it.
    const timeval timeout { 10, 0 };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends the request text as it is and reads until the server closes the connection.
inline LoopbackResponse loopbackExchange(std::uint16_t port, const std::string& request)
{
    LoopbackResponse response;
    const int fd = loopbackConnect(port);
    if (fd < 0)
        return response;
    (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string raw;
    char buffer[8192];
    while (true) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        raw.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    const auto headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return response;
    std::smatch match;
    const std::string head = raw.substr(0, headEnd);
    if (std::regex_search(head, match, std::regex(R"(^HTTP/1\.1 (\d{3}) )")))
        response.status = std::stoi(match[1]);
    static const std::regex header(R"(\r\n([^:\r\n]+): ([^\r\n]*))");
    for (auto it = std::sregex_iterator(head.begin(), head.end(), header); it != std::sregex_iterator(); ++it)
        response.headers[(*it)[1]] = (*it)[2];
    response.body = raw.substr(headEnd + 4);
    return response;
}

} // namespace tsr::testing
