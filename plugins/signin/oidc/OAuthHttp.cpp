/*
 * Sends the sign-in's requests and turns what comes back into a JSON object or an error, and reads
 * and writes form text. getJSON() and postForm() differ in method, headers and body, but both pass
 * the finished transfer to readAnswer(), which sorts it into transport failure, success, OAuth
 * error or plain HTTP failure. The form functions stand alone: formEncode() makes the POST body,
 * while formDecode() and formValue() work on received fields.
 */
#include "plugins/signin/oidc/OAuthHttp.h"

#include "base/Log.h"
#include "base/Text.h"
#include "plugins/http/HttpClient.h"
#include "plugins/signin/oidc/SignInError.h"

#include <set>

namespace tsr::oidc {

namespace {

// emptyIsObject decides what a missing or empty body means: for a POST it becomes an empty object,
// for a GET it stays null and a 2xx answer fails the object test.
Result<Value> readAnswer(HttpTransferResult&& result, bool emptyIsObject)
{
    if (result.error || !result.response) {
        const std::string why = result.error && !result.error->description.empty() ? result.error->description : "no answer";
        return signInError(SignInErrorCode::Network, "The sign-in service could not be reached: " + why);
    }
    const long status = result.response->statusCode;
    Value json;
    if (result.body && !result.body->empty())
        json = Value::parse(result.body->begin(), result.body->end(), nullptr, false);
    else if (emptyIsObject)
        json = Value::object();
    if (status >= 200 && status < 300) {
        if (!json.is_object())
            return signInError(SignInErrorCode::Network, "The sign-in service answered with something other than JSON.");
        return json;
    }
    // A redirect ends up here too, as it is not followed: a 302 with an empty body has no "error"
    // member and becomes a Network error naming status 302.
    if (json.is_object()) {
        auto error = json.find("error");
        if (error != json.end() && error->is_string()) {
            std::string message = "The sign-in service refused the request: " + error->get<std::string>();
            auto description = json.find("error_description");
            if (description != json.end() && description->is_string())
                message += " (" + cutForLog(description->get<std::string>(), 200) + ")";
            // The details carry the error name alone, so callers can test it without reading the
            // message, which also holds the shortened description.
            return Error { static_cast<int>(SignInErrorCode::ProviderError), message, Value::object({ { "error", *error } }) };
        }
    }
    return signInError(SignInErrorCode::Network, "The sign-in service answered with HTTP status " + std::to_string(status) + ".");
}

} // namespace

std::string formEncode(const FormFields& fields)
{
    std::string text;
    for (const auto& [name, value] : fields) {
        // Each field adds at least its "=", so the text is empty only before the first field, even
        // if that field has an empty name and value.
        if (!text.empty())
            text += '&';
        text += text::percentEncode(name, "-._~");
        text += '=';
        text += text::percentEncode(value, "-._~");
    }
    return text;
}

// Takes one pair per round: "a=1&&b=x+y" gives a as "1", skips the empty pair, then gives b as "x
// y". A pair without "=" becomes a name with an empty value, and in "a=b=c" the value is "b=c", as
// only the first "=" splits.
std::optional<FormFields> formDecode(std::string_view text)
{
    FormFields fields;
    std::set<std::string> names;
    while (!text.empty()) {
        const auto end = text.find('&');
        std::string_view pair = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (pair.empty())
            continue;
        const auto equals = pair.find('=');
        std::string rawName(pair.substr(0, equals));
        std::string rawValue(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        // Plus signs become blanks before the percent decoding; the other way round, an escaped
        // plus ("%2B") would turn into a blank as well.
        for (auto* raw : { &rawName, &rawValue })
            for (char& c : *raw)
                if (c == '+')
                    c = ' ';
        auto name = text::strictPercentDecode(rawName);
        auto value = text::strictPercentDecode(rawValue);
        // Names are compared after decoding, so "a=1&%61=2" counts as the same name twice and is
        // refused.
        if (!name || !value || !names.insert(*name).second)
            return std::nullopt;
        fields.emplace_back(std::move(*name), std::move(*value));
    }
    return fields;
}

// A field present with an empty value gives an empty string, which differs from nothing for an
// absent field.
std::optional<std::string> formValue(const FormFields& fields, std::string_view name)
{
    for (const auto& [fieldName, value] : fields) {
        if (fieldName == name)
            return value;
    }
    return std::nullopt;
}

OAuthHttp::OAuthHttp(std::shared_ptr<HttpClient> client)
    : m_client(std::move(client))
{
}

void OAuthHttp::getJSON(const std::string& url, const std::optional<std::string>& bearerToken, JsonCompletion completion)
{
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeoutInterval = kTimeoutSeconds;
    request.headers.set("Accept", "application/json");
    if (bearerToken)
        request.headers.set("Authorization", "Bearer " + *bearerToken);
    HttpTransferOptions options;
    options.followRedirects = false;
    // The callback captures the completion and not this object, so it does not depend on OAuthHttp
    // still existing when the answer arrives.
    m_client->start(std::move(request), std::move(options),
        [completion = std::move(completion)](HttpTransferResult&& result) { completion(readAnswer(std::move(result), false)); });
}

void OAuthHttp::postForm(const std::string& url, const FormFields& fields, JsonCompletion completion)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeoutInterval = kTimeoutSeconds;
    request.headers.set("Accept", "application/json");
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    const std::string body = formEncode(fields);
    request.body = Bytes(body.begin(), body.end());
    HttpTransferOptions options;
    options.followRedirects = false;
    m_client->start(std::move(request), std::move(options),
        [completion = std::move(completion)](HttpTransferResult&& result) { completion(readAnswer(std::move(result), true)); });
}

} // namespace tsr::oidc
