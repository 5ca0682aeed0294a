#include "plugins/http/JsonRequestSerializer.h"

#include "base/JsonHelpers.h"

namespace tsr {

HttpRequest JsonRequestSerializer::requestBySerializingRequest(HttpRequest request, const Value* parameters) const
{
    if (encodesParametersInURI(request.method))
        return HttpRequestSerializer::requestBySerializingRequest(std::move(request), parameters);
    applyDefaultHeaders(request);
    if (parameters) {
        if (!parameters->is_object() && !parameters->is_array())
            throw HttpSerializationException("The `parameters` argument is not valid JSON.");
        const auto text = writeCompact(*parameters);
        if (!text)
            throw HttpSerializationException("The `parameters` argument is not valid JSON.");
        request.headers.setIfMissing("Content-Type", "application/json");
        request.body = Bytes(text->begin(), text->end());
    }
    return request;
}

} // namespace tsr
