// Navigations of frames are decided as frames' navigations: a frame made after the page has
// loaded cannot hand an intent to the desktop, nor load one, while the page itself still
// hands them out when the user taps.

#include "E2EHarness.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tsr::e2e {

namespace {

namespace fs = std::filesystem;

// A web server on the loopback address that answers every request with a small page and
// remembers the request lines.
class LoopbackListener {
public:
    LoopbackListener()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(m_socket, 8) != 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackListener()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    int port() const { return m_port; }
    std::vector<std::string> requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd ready { m_socket, POLLIN, 0 };
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            const int connection = ::accept(m_socket, nullptr, nullptr);
            if (connection < 0)
                continue;
            char buffer[2048];
            const ssize_t count = ::recv(connection, buffer, sizeof(buffer), 0);
            if (count > 0) {
                std::string request(buffer, static_cast<std::size_t>(count));
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request.substr(0, request.find("\r\n")));
            }
            static const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<p>loaded</p>";
            ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(connection);
        }
    }

    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

// Lets the workspace's recording handler take the other application's scheme and web
// addresses as well.
void recordMoreSchemes(const E2EWorkspace& workspace)
{
    std::ofstream(workspace.root() / "data/applications/tessara-e2e-more.desktop")
        << "[Desktop Entry]\nType=Application\nName=Tessara end-to-end recorder\nExec="
        << (workspace.root() / "record-open.sh").string()
        << " %u\nMimeType=x-scheme-handler/x-tsr-intent;x-scheme-handler/http;\nNoDisplay=true\n";
    std::ofstream(workspace.root() / "config/mimeapps.list", std::ios::app)
        << "x-scheme-handler/x-tsr-intent=tessara-e2e-more.desktop\nx-scheme-handler/http=tessara-e2e-more.desktop\n";
}

} // namespace

TEST(E2EFrames, FramesMadeAfterTheLoadHandNothingToTheDesktop)
{
    LoopbackListener listener;
    ASSERT_GT(listener.port(), 0);
    E2EWorkspace workspace;
    recordMoreSchemes(workspace);
    const fs::path bundle = workspace.copyBundle("frames");
    const std::string loopback = "http://127.0.0.1:" + std::to_string(listener.port());
    std::ofstream(bundle / "www/loopback.js") << "window.LOOPBACK = '" << loopback << "';\n";

    const HostRun run = runHost(workspace, bundle);
    expectPagePassed(run, 7);

    // Only what the page itself navigated to reached the desktop, each once.
    const auto opened = workspace.openedURLs();
    EXPECT_EQ(std::multiset<std::string>(opened.begin(), opened.end()),
        (std::multiset<std::string> { "OPENED tel:+15550005", "OPENED x-tsr-intent:main", "OPENED " + loopback + "/top" }))
        << run.transcript();
    // No frame loaded an intent: the web address was never fetched.
    EXPECT_TRUE(listener.requests().empty()) << ::testing::PrintToString(listener.requests());
    EXPECT_EQ(run.countLogPrefix("TestProbe: page loaded "), 1) << run.transcript();
    EXPECT_EQ(run.countLogPrefix("Failed to load webpage"), 0) << run.transcript();
}

} // namespace tsr::e2e
