#pragma once

#include "base/Result.h"
#include "base/Value.h"
#include "plugins/http/HttpHeaders.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tsr {

// A request body produced piece by piece (multipart bodies with files), so large uploads
// never sit in memory. Read as the request is sent.
class HttpBodyStream {
public:
    virtual ~HttpBodyStream() = default;
    virtual std::uint64_t length() const = 0;
    // Copies up to `size` bytes; 0 at the end; nothing when a source cannot be read.
    virtual std::optional<std::size_t> read(std::uint8_t* buffer, std::size_t size) = 0;
    // Starts again from the first byte (a redirect that keeps the body sends it again).
    virtual bool rewind() = 0;
};

// One serialised request, ready to be handed to the transfer layer.
struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    // The body: in memory, streamed, or none.
    std::optional<Bytes> body;
    std::shared_ptr<HttpBodyStream> bodyStream;
    // Seconds without any traffic after which the request fails as timed out.
    double timeoutInterval = 60;
};

// Thrown while a request is being built when its parameters cannot be encoded. Its user
// information becomes the "error" of the page's result.
// Why a request could not be made from the page's parameters: its details are the
// dictionary the page receives as the result's "error" ({"reason": ...}).
inline Error serializationError(const std::string& reason)
{
    return Error::withDetails(Value::object({ { "reason", reason } }), reason);
}

} // namespace tsr
