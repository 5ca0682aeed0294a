#include "plugins/http/BinaryRequestSerializer.h"

namespace tsr {

HttpRequest BinaryRequestSerializer::requestBySerializingRequest(HttpRequest request, const Value* parameters) const
{
    if (encodesParametersInURI(request.method))
        return HttpRequestSerializer::requestBySerializingRequest(std::move(request), parameters);
    applyDefaultHeaders(request);
    if (parameters) {
        if (!parameters->is_binary())
            throw HttpSerializationException("The data must be an array buffer.");
        request.headers.setIfMissing("Content-Type", "application/octet-stream");
        request.body = parameters->get_binary();
    }
    return request;
}

} // namespace tsr
