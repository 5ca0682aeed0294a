#pragma once

#include "plugins/http/HttpRequestSerializer.h"

namespace tsr {

// "raw": the body is the parameters' bytes unchanged, sent as "application/octet-stream"
// unless the request names another type. GET, HEAD and DELETE fall back to form encoding
// into the query.
class BinaryRequestSerializer final : public HttpRequestSerializer {
public:
    using HttpRequestSerializer::HttpRequestSerializer;
    Result<HttpRequest> requestBySerializingRequest(HttpRequest request, const Value* parameters) const override;
};

} // namespace tsr
