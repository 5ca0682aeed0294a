#pragma once

#include "base/Value.h"

#include <httplib.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tsr::testing {

// The push service's REST API on 127.0.0.1 for tests: it records every request exactly and
// answers like the service (device records get ids: "player-1", "email-1", "sms-1"; tags are
// kept; a posted notification gets "notification-1"). A test can make any request answer
// something else. Serves under "/api/v1/".
class MockServiceServer {
public:
    struct Request {
        std::string method;
        // Path and query, without the "/api/v1/" prefix.
        std::string target;
        // Lower-case names.
        std::map<std::string, std::string> headers;
        Value body;
    };

    MockServiceServer();
    ~MockServiceServer();

    // "http://127.0.0.1:<port>/api/v1/"
    std::string baseURL() const;
    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    void clear();
    // Answers requests of this method and target (without the prefix) with the status and body.
    void answer(const std::string& method, const std::string& target, int status, const Value& body);

private:
    void handle(const httplib::Request& request, httplib::Response& response);

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::map<std::string, std::pair<int, Value>> m_answers;
    Value m_tags = Value::object();
};

} // namespace tsr::testing
