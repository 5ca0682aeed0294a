#include "plugins/http/JsonRequestSerializer.h"

#include "base/JsonHelpers.h"

namespace tsr {

HttpRequest JsonRequestSerializer::requestBySerializingRequest(HttpRequest request, const Value* parameters) const
{
    return requestWithEncodedBody(std::move(request), parameters, "application/json", [](const Value& data) -> std::optional<Bytes> {
        if (!data.is_object() && !data.is_array())
            throw HttpSerializationException("The `parameters` argument is not valid JSON.");
        const auto text = writeCompact(data);
        if (!text)
            throw HttpSerializationException("The `parameters` argument is not valid JSON.");
        return Bytes(text->begin(), text->end());
    });
}

} // namespace tsr
