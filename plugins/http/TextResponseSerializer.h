#pragma once

#include "plugins/http/HttpResponseSerializer.h"

namespace tsr {

// Response types "text" and "json": the body decoded as text (see ResponseTextDecoding). A
// body that no allowed encoding accepts fails with the real status and the decoded body
// "Could not decode response data due to invalid or unknown charset encoding".
class TextResponseSerializer final : public HttpResponseSerializer {
public:
    HttpResponseSerialization responseObjectForResponse(const HttpURLResponse& response, const Bytes* data) const override;
};

} // namespace tsr
