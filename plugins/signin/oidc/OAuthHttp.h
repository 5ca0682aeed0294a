#pragma once

#include "base/Result.h"
#include "base/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tsr {
class HttpClient;
}

namespace tsr::oidc {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// "application/x-www-form-urlencoded" text of the fields, in order.
std::string formEncode(const FormFields& fields);
// The fields of a query or fragment text ("a=1&b=two"), decoded; a malformed escape, or a
// name given twice, gives nothing (a response with two states must not be half-read).
std::optional<FormFields> formDecode(std::string_view text);
// The first value of the field, if any.
std::optional<std::string> formValue(const FormFields& fields, std::string_view name);

// The provider's HTTP API as the sign-in needs it: JSON documents fetched, forms posted,
// answers read as JSON objects. Redirects are never followed (a token request answered
// with a redirect is an error, not something to repeat elsewhere). Nothing of a request or
// an answer is written to the log. Main thread only; completions run on a later turn of
// the main loop, never inside the call.
class OAuthHttp {
public:
    using JsonCompletion = std::function<void(Result<Value>)>;

    explicit OAuthHttp(std::shared_ptr<HttpClient> client);

    // GET; the answer must be a JSON object. With a bearer token, it is sent in
    // "Authorization".
    void getJSON(const std::string& url, const std::optional<std::string>& bearerToken, JsonCompletion completion);
    // POST of the fields; a 2xx answer gives its JSON object (an empty object for an empty
    // body). An OAuth error answer ({"error": ...}) gives ProviderError with the error's
    // name in the message and, as details, {"error": name}.
    void postForm(const std::string& url, const FormFields& fields, JsonCompletion completion);

    // Seconds a request may go without progress.
    static constexpr double kTimeoutSeconds = 30;

private:
    std::shared_ptr<HttpClient> m_client;
};

} // namespace tsr::oidc
