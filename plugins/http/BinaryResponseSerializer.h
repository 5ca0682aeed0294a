#pragma once

#include "plugins/http/HttpResponseSerializer.h"

namespace tsr {

// Every other response type: the body as standard Base64 text without line breaks. The
// body of an unacceptable response is still decoded as text for the error.
class BinaryResponseSerializer final : public HttpResponseSerializer {
public:
    HttpResponseSerialization responseObjectForResponse(const HttpURLResponse& response, const Bytes* data) const override;
};

} // namespace tsr
