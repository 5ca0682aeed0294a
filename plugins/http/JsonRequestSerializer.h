#pragma once

#include "plugins/http/HttpRequestSerializer.h"

namespace tsr {

// The JSON serialiser: the parameters (a dictionary or an array) as compact JSON text with
// "application/json" unless the request names another type. GET, HEAD and DELETE fall
// back to form encoding into the query.
class JsonRequestSerializer final : public HttpRequestSerializer {
public:
    using HttpRequestSerializer::HttpRequestSerializer;
    Result<HttpRequest> requestBySerializingRequest(HttpRequest request, const Value* parameters) const override;
};

} // namespace tsr
