#pragma once

#include "base/Value.h"
#include "plugins/http/HttpError.h"
#include "plugins/http/HttpURLResponse.h"

#include <optional>
#include <string>

namespace tsr {

// What a response serialiser makes of a finished response: the object handed to success
// (or nothing), and an error when the response is not acceptable.
struct HttpResponseSerialization {
    std::optional<Value> responseObject;
    std::optional<HttpError> error;
};

// The plain response serialiser: any content type, status codes 200-299 acceptable, the
// body handed on as bytes. Serialisers keep no state: a large body is judged on the
// background queue, a small one on the main thread.
class HttpResponseSerializer {
public:
    virtual ~HttpResponseSerializer();

    static bool isAcceptableStatusCode(long statusCode) { return statusCode >= 200 && statusCode < 300; }

    // `data` is null when the response had no body.
    virtual HttpResponseSerialization responseObjectForResponse(const HttpURLResponse& response, const Bytes* data) const;

    // "Request failed: <reason phrase> (<status>)".
    static std::string failureDescription(long statusCode);
    // The lower-case reason phrase of a status code ("not found"), or "server error" /
    // "client error" and so on for codes without one.
    static std::string localizedStringForStatusCode(long statusCode);

protected:
    // The error for an unacceptable status, carrying the decoded body when there is one.
    static HttpError unacceptableStatusError(const HttpURLResponse& response, std::optional<std::string> decodedBody);
};

} // namespace tsr
