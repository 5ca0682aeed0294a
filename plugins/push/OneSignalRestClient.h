#pragma once

#include "base/Result.h"
#include "base/Value.h"
#include "plugins/http/HttpHeaders.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tsr {

class HttpClient;

// The push service's REST API over the project's HTTP client: JSON requests to paths under a
// base URL (a setting: the service's own by default), answered with the JSON object of the
// reply. Main thread only; completions run on a later turn of the main loop.
//
// A failure's details are the page's user information: {"returned": <the reply's JSON, or
// its text>, "statusCode": <status>} for a reply outside 200-299, {"error": <why>} when there
// was no reply at all.
class OneSignalRestClient {
public:
    using Completion = std::function<void(Result<Value>)>;

    static constexpr const char* kDefaultBaseURL = "https://api.onesignal.com/";

    OneSignalRestClient();
    ~OneSignalRestClient();
    OneSignalRestClient(const OneSignalRestClient&) = delete;
    OneSignalRestClient& operator=(const OneSignalRestClient&) = delete;

    // Empty restores the default; a missing final "/" is added.
    void setBaseURL(const std::string& url);
    const std::string& baseURL() const { return m_baseURL; }
    // Header fields sent with every request (after the JSON content fields).
    void setHeader(const std::string& name, const std::string& value) { m_headers.set(name, value); }

    // method: GET, POST, PUT, DELETE; path relative to the base URL; body written as JSON.
    void send(const std::string& method, const std::string& path, const std::optional<Value>& body, Completion completion);

private:
    std::unique_ptr<HttpClient> m_http;
    std::string m_baseURL = kDefaultBaseURL;
    HttpHeaders m_headers;
};

} // namespace tsr
