/*
 * Turns a method, a URL and page parameters into an HttpRequest. Parameters are first flattened
 * into field and value pairs, then escaped and joined, and the result goes into the URL or the
 * body depending on the method. Derived serialisers override requestBySerializingRequest, which
 * both public entry points reach through requestWithMethod, and can lean on requestWithEncodedBody
 * for the shared part. Defaults are applied before a content type is chosen, so a "Content-Type"
 * among them wins over the built-in one, except for multipart forms. Encoding failures travel back
 * as Result errors.
 */
#include "plugins/http/HttpRequestSerializer.h"

#include "base/Text.h"
#include "plugins/http/MultipartFormData.h"

#include <charconv>
#include <vector>

namespace tsr {

namespace {

// The text a value stands for in a form: numbers as written by the number formatter,
// booleans as 1 and 0.
Result<std::string> describe(const Value& value)
{
    switch (value.type()) {
    case Value::value_t::string:
        return value.get_ref<const std::string&>();
    case Value::value_t::boolean:
        return std::string(value.get<bool>() ? "1" : "0");
    case Value::value_t::number_integer:
        return std::to_string(value.get<std::int64_t>());
    case Value::value_t::number_unsigned:
        return std::to_string(value.get<std::uint64_t>());
    case Value::value_t::number_float: {
        char buffer[64];
        // Without a format argument to_chars writes the shortest text that reads back as the same
        // double, so 1.0 becomes "1" and 0.1 stays "0.1". That fits easily in 64 bytes. No
        // terminator is written, hence the string is built from the end pointer.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>());
        return std::string(buffer, result.ptr);
    }
    default:
        return serializationError("The parameters cannot be form encoded.");
    }
}

// The value is borrowed from the parameter tree, so a pair must not outlive the parameters it was
// collected from.
struct QueryPair {
    std::string field;
    const Value* value; // nullptr for null
};

// Walks the tree depth first and appends one pair per leaf; key is null only at the root. {"a":
// {"b": [1, 2]}} gives the field "a[b][]" twice, with 1 and then 2. Empty objects and arrays have
// no leaves and so leave no trace in the form.
Result<void> collectPairs(const std::string* key, const Value& value, std::vector<QueryPair>& pairs, int depth)
{
    // Bounds the recursion: the root is depth 0, so a value at depth 64 still passes and one at 65
    // is refused.
    if (depth > 64)
        return serializationError("The parameters are nested too deeply.");
    if (value.is_object()) {
        // The value model keeps object keys in ascending byte order already.
        for (const auto& [nestedKey, nestedValue] : value.items()) {
            const std::string field = key ? *key + "[" + nestedKey + "]" : nestedKey;
            if (auto collected = collectPairs(&field, nestedValue, pairs, depth + 1); !collected)
                return collected;
        }
        return {};
    }
    // Reached with no key only when the root itself is not an object; an array, a scalar or null
    // there has no field name to go under.
    if (!key)
        return serializationError("The parameters must be a dictionary.");
    if (value.is_array()) {
        const std::string field = *key + "[]";
        for (const auto& element : value) {
            if (auto collected = collectPairs(&field, element, pairs, depth + 1); !collected)
                return collected;
        }
        return {};
    }
    pairs.push_back({ *key, value.is_null() ? nullptr : &value });
    return {};
}

} // namespace

std::string percentEscapedQueryComponent(std::string_view text) { return text::percentEncode(text, "-._~/?"); }

Result<std::string> queryStringFromParameters(const Value& parameters)
{
    std::vector<QueryPair> pairs;
    if (auto collected = collectPairs(nullptr, parameters, pairs, 0); !collected)
        return collected.error();
    std::string query;
    for (const auto& pair : pairs) {
        if (!query.empty())
            query.push_back('&');
        // Escaping happens here, after the field name is complete, so the brackets added while
        // collecting are escaped as well.
        query += percentEscapedQueryComponent(pair.field);
        // A null leaf writes the bare field with no "=", whereas an empty string writes "field=".
        if (pair.value) {
            auto text = describe(*pair.value);
            if (!text)
                return text.error();
            query.push_back('=');
            query += percentEscapedQueryComponent(*text);
        }
    }
    return query;
}

HttpRequestSerializer::HttpRequestSerializer(HttpHeaders defaultHeaders)
    : m_headers(std::move(defaultHeaders))
{
}

HttpRequestSerializer::~HttpRequestSerializer() = default;

void HttpRequestSerializer::setValueForHTTPHeaderField(std::string value, const std::string& field)
{
    m_headers.set(field, std::move(value));
}

// The comparison is case-sensitive: "get" counts as a method with a body.
bool HttpRequestSerializer::encodesParametersInURI(std::string_view method) const
{
    return method == "GET" || method == "HEAD" || method == "DELETE";
}

void HttpRequestSerializer::applyDefaultHeaders(HttpRequest& request) const
{
    for (const auto& [name, value] : m_headers.fields())
        request.headers.setIfMissing(name, value);
}

Result<HttpRequest> HttpRequestSerializer::requestWithEncodedBody(HttpRequest request, const Value* parameters,
    const char* contentType, const std::function<Result<std::optional<Bytes>>(const Value& parameters)>& encodeBody) const
{
    // The qualified name bypasses virtual dispatch. An override that calls this helper would
    // otherwise be entered again from here and recurse without end.
    if (encodesParametersInURI(request.method))
        return HttpRequestSerializer::requestBySerializingRequest(std::move(request), parameters);
    applyDefaultHeaders(request);
    if (parameters) {
        auto body = encodeBody(*parameters);
        if (!body)
            return body.error();
        request.headers.setIfMissing("Content-Type", contentType);
        // An encoder may succeed yet give no body; the content type has been set by then and
        // stays.
        if (*body)
            request.body = std::move(**body);
    }
    return request;
}

Result<HttpRequest> HttpRequestSerializer::requestWithMethod(const std::string& method, const std::string& url,
    const Value* parameters) const
{
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.timeoutInterval = m_timeoutInterval;
    return requestBySerializingRequest(std::move(request), parameters);
}

Result<HttpRequest> HttpRequestSerializer::requestBySerializingRequest(HttpRequest request, const Value* parameters) const
{
    // Must precede the "Content-Type" fallback below, which fills the field only if neither the
    // request nor the defaults supplied it.
    applyDefaultHeaders(request);
    std::string query;
    if (parameters) {
        auto encoded = queryStringFromParameters(*parameters);
        if (!encoded)
            return encoded.error();
        query = std::move(*encoded);
    }
    if (encodesParametersInURI(request.method)) {
        if (!query.empty()) {
            // The query has to go before the fragment, and a "?" inside the fragment does not
            // count as a query. With "b=2", "/a?x=1#top" becomes "/a?x=1&b=2#top", and "/a#x?y"
            // becomes "/a?b=2#x?y".
            const auto hash = request.url.find('#');
            const auto question = request.url.find('?');
            const bool hasQuery = question != std::string::npos && (hash == std::string::npos || question < hash);
            request.url.insert(hash == std::string::npos ? request.url.size() : hash, (hasQuery ? "&" : "?") + query);
        }
        return request;
    }
    request.headers.setIfMissing("Content-Type", "application/x-www-form-urlencoded");
    // Without parameters this is a present body of zero bytes, not an absent one.
    request.body = Bytes(query.begin(), query.end());
    return request;
}

Result<HttpRequest> HttpRequestSerializer::multipartFormRequestWithMethod(const std::string& method, const std::string& url,
    const std::function<Result<void>(MultipartFormData&)>& block) const
{
    // Passing no parameters yields the headers, URL and timeout; the block runs only if this
    // succeeded.
    auto request = requestWithMethod(method, url, nullptr);
    if (!request)
        return request;
    MultipartFormData form;
    if (block) {
        if (auto filled = block(form); !filled)
            return filled.error();
    }
    if (form.empty())
        return request;
    // Uses set, not setIfMissing, because the step above may already have put a form type here and
    // the multipart type must replace it.
    request->headers.set("Content-Type", form.contentType());
    // Drops the empty in-memory body the plain serialiser makes for methods such as POST, leaving
    // the stream as the sole body.
    request->body.reset();
    request->bodyStream = form.takeStream();
    return request;
}

} // namespace tsr
