/*
 * Turns each send into one HTTP request and reports its outcome through one completion. The base
 * URL and extra headers are copied into the request when send is called, so changing them affects
 * only later requests. The transfer's callback then sorts the result: no response, a status
 * outside 200-299, or success.
 */
#include "plugins/push/OneSignalRestClient.h"

#include "base/JsonHelpers.h"
#include "plugins/http/HttpClient.h"

namespace tsr {

namespace {

constexpr double kTimeoutSeconds = 30;

Value replyValue(const std::optional<Bytes>& body)
{
    // A reply without a body, such as a 204, counts as an empty object.
    if (!body || body->empty())
        return Value::object();
    const std::string text(body->begin(), body->end());
    // Parsing does not throw; text that is not JSON comes back discarded and is kept as a JSON
    // string, so a plain-text error still reaches the failure's details.
    Value parsed = Value::parse(text, nullptr, false);
    if (parsed.is_discarded())
        return Value(text);
    return parsed;
}

} // namespace

OneSignalRestClient::OneSignalRestClient() = default;
OneSignalRestClient::~OneSignalRestClient() = default;

void OneSignalRestClient::setBaseURL(const std::string& url)
{
    m_baseURL = url.empty() ? kDefaultBaseURL : url;
    // The string cannot be empty here, as back() requires. send joins by plain concatenation:
    // "host/v1" with "apps" would otherwise give "host/v1apps".
    if (m_baseURL.back() != '/')
        m_baseURL.push_back('/');
}

void OneSignalRestClient::send(const std::string& method, const std::string& path, const std::optional<Value>& body,
    Completion completion)
{
    if (!m_http)
        m_http = std::make_unique<HttpClient>();
    HttpRequest request;
    request.method = method;
    request.url = m_baseURL + path;
    request.timeoutInterval = kTimeoutSeconds;
    request.headers.set("Accept", "application/vnd.onesignal.v1+json");
    if (body) {
        auto text = writeCompact(*body).value_or("{}");
        request.body = Bytes(text.begin(), text.end());
        request.headers.set("Content-Type", "application/json; charset=UTF-8");
    }
    for (const auto& [name, value] : m_headers.fields())
        request.headers.set(name, value);
    // Captures the completion alone, not this, so the callback reads none of this object's state.
    m_http->start(std::move(request), HttpTransferOptions {}, [completion = std::move(completion)](HttpTransferResult&& result) {
        if (!result.response) {
            const std::string why = result.error ? result.error->description : "no response";
            completion(Error::withDetails(Value::object({ { "error", why } }), why));
            return;
        }
        const long status = result.response->statusCode;
        Value reply = replyValue(result.body);
        if (status < 200 || status > 299) {
            completion(Error::withDetails(Value::object({ { "returned", reply }, { "statusCode", status } }),
                "HTTP " + std::to_string(status)));
            return;
        }
        // With status 200, a body of [1] or plain text still succeeds but yields {}, so callers
        // can look up keys directly.
        completion(reply.is_object() ? reply : Value::object());
    });
}

} // namespace tsr
