/*
 * Runs an HTTP server on its own thread and sends each GET, POST, PUT and DELETE to handle(). That
 * method normalises the request, records it, and then picks the reply: one set through answer()
 * first, else a built-in one for the target. Requests, set answers and tags share one mutex
 * between the server's threads and the test.
 */
#include "MockServiceServer.h"

#include <chrono>
#include <stdexcept>

namespace tsr::testing {

namespace {

constexpr const char* kPrefix = "/api/v1/";

std::string lower(std::string text)
{
    // The cast to unsigned char is needed because std::tolower is undefined for negative values.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

MockServiceServer::MockServiceServer()
{
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
    m_server.Get(".*", handler);
    m_server.Post(".*", handler);
    m_server.Put(".*", handler);
    m_server.Delete(".*", handler);
    // The system picks a free port, so several servers can run side by side. Binding before the
    // thread starts makes the port known to baseURL() as soon as the constructor ends.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("cannot bind the mock service");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // Waits up to about one second (500 times 2 ms) for the server to run, so a test's first
    // request finds it listening.
    for (int attempt = 0; attempt < 500 && !m_server.is_running(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

MockServiceServer::~MockServiceServer()
{
    // Makes the listening call return; without it the join below would wait forever.
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string MockServiceServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(m_port) + kPrefix; }

std::vector<MockServiceServer::Request> MockServiceServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t MockServiceServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

void MockServiceServer::clear()
{
    std::lock_guard lock(m_mutex);
    // Forgets only the requests; set answers and stored tags stay in force.
    m_requests.clear();
}

void MockServiceServer::answer(const std::string& method, const std::string& target, int status, const Value& body)
{
    std::lock_guard lock(m_mutex);
    // The query is part of the key: an answer for "players/p1" does not serve "players/p1?x=1".
    // Setting the same key again replaces the answer.
    m_answers[method + " " + target] = { status, body };
}

void MockServiceServer::handle(const httplib::Request& request, httplib::Response& response)
{
    Request seen;
    seen.method = request.method;
    // "/api/v1/players" becomes "players"; a path outside the prefix is kept whole, so a wrong
    // address shows up in the record.
    seen.target = request.path.rfind(kPrefix, 0) == 0 ? request.path.substr(std::string(kPrefix).size()) : request.path;
    std::string query;
    for (const auto& [name, value] : request.params)
        query += (query.empty() ? "?" : "&") + name + "=" + value;
    seen.target += query;
    for (const auto& [name, value] : request.headers)
        seen.headers[lower(name)] = value;
    // An empty body becomes null. Malformed text does not throw, and the is_object() checks below
    // keep it away from the field lookups.
    seen.body = request.body.empty() ? Value() : Value::parse(request.body, nullptr, false);

    std::lock_guard lock(m_mutex);
    m_requests.push_back(seen);
    int status = 200;
    Value reply = Value::object({ { "success", true } });
    // A set answer replaces the built-in handling entirely, so a PUT answered this way does not
    // change the tags.
    if (auto found = m_answers.find(seen.method + " " + seen.target); found != m_answers.end()) {
        status = found->second.first;
        reply = found->second.second;
    } else if (seen.method == "POST" && seen.target == "players") {
        const int type = seen.body.is_object() ? seen.body.value("device_type", 0) : 0;
        reply["id"] = type == 11 ? "email-1" : type == 14 ? "sms-1" : "player-1";
    } else if (seen.method == "PUT" && seen.target.rfind("players/", 0) == 0 && seen.body.is_object()
        && seen.body.contains("tags")) {
        for (const auto& [key, value] : seen.body["tags"].items()) {
            // An empty string deletes a tag: with a=1 stored, sending a="" and b=2 leaves only b.
            if (value == "")
                m_tags.erase(key);
            else
                m_tags[key] = value;
        }
    } else if (seen.method == "GET" && seen.target.rfind("players/", 0) == 0) {
        // For "players/p1?x=1" the '?' is at 10, so 2 characters from position 8 give "p1".
        // Without a query the length is huge and substr() stops at the end. The tags are shared by
        // all ids.
        reply = Value::object({ { "id", seen.target.substr(8, seen.target.find('?') - 8) }, { "tags", m_tags } });
    } else if (seen.method == "POST" && seen.target == "notifications") {
        reply = Value::object({ { "id", "notification-1" }, { "recipients", 1 } });
    }
    response.status = status;
    response.set_content(reply.dump(), "application/json");
}

} // namespace tsr::testing
