#pragma once

#include "base/Value.h"
#include "plugins/http/HttpHeaders.h"
#include "plugins/http/HttpRequest.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tsr {

class MultipartFormData;

// The plain request serialiser: default header fields, the timeout, and form URL encoding of
// the parameters (into the query for GET, HEAD and DELETE, into the body otherwise). The
// other serialisers change only how the body of the remaining methods is made.
class HttpRequestSerializer {
public:
    // `defaultHeaders` are the process's "Accept-Language" and "User-Agent" (or none).
    explicit HttpRequestSerializer(HttpHeaders defaultHeaders = {});
    virtual ~HttpRequestSerializer();

    const HttpHeaders& HTTPRequestHeaders() const { return m_headers; }
    // A header for every request; replaces a default of the same name.
    void setValueForHTTPHeaderField(std::string value, const std::string& field);

    double timeoutInterval() const { return m_timeoutInterval; }
    void setTimeoutInterval(double seconds) { m_timeoutInterval = seconds; }

    bool encodesParametersInURI(std::string_view method) const;

    // A request for the method and URL with the parameters serialised (nullptr: none); a
    // serialisation error when the parameters cannot be encoded.
    Result<HttpRequest> requestWithMethod(const std::string& method, const std::string& url, const Value* parameters) const;
    // A request whose body is the multipart form the block fills in; an empty form leaves
    // the request as it is without parameters. The block's error is the request's.
    Result<HttpRequest> multipartFormRequestWithMethod(const std::string& method, const std::string& url,
        const std::function<Result<void>(MultipartFormData&)>& block) const;

    virtual Result<HttpRequest> requestBySerializingRequest(HttpRequest request, const Value* parameters) const;

protected:
    // Sets every default header the request does not have yet.
    void applyDefaultHeaders(HttpRequest& request) const;
    // For the serialisers that make the body themselves: the methods that carry parameters
    // in the URI are form encoded as usual; the others get the default headers and, when
    // there are parameters, the body `encodeBody` makes of them (none: no body), sent as
    // `contentType` unless the request names a type. `encodeBody` answers a serialisation
    // error for parameters it cannot encode.
    Result<HttpRequest> requestWithEncodedBody(HttpRequest request, const Value* parameters, const char* contentType,
        const std::function<Result<std::optional<Bytes>>(const Value& parameters)>& encodeBody) const;

private:
    HttpHeaders m_headers;
    double m_timeoutInterval = 60;
};

// Form URL encoding: "field=value" pairs joined with "&"; nested dictionaries give
// "key[sub]", arrays "key[]" per element, keys in ascending order, null values the field
// alone. A serialisation error for parameters that are no dictionary or hold values a form
// cannot carry.
Result<std::string> queryStringFromParameters(const Value& parameters);
// Escapes every byte except letters, digits and "-._~/?".
std::string percentEscapedQueryComponent(std::string_view text);

} // namespace tsr
