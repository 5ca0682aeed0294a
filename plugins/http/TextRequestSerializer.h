#pragma once

#include "plugins/http/HttpRequestSerializer.h"

namespace tsr {

// "utf8": the body is the UTF-8 text under the key "text" of the parameters, sent as
// "text/plain; charset=utf-8" unless the request names another type. GET, HEAD and DELETE
// fall back to form encoding into the query.
class TextRequestSerializer final : public HttpRequestSerializer {
public:
    using HttpRequestSerializer::HttpRequestSerializer;
    Result<HttpRequest> requestBySerializingRequest(HttpRequest request, const Value* parameters) const override;
};

} // namespace tsr
