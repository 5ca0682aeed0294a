/*
 * Supplies requestWithEncodedBody with the JSON encoder and the content type; a failure in the
 * encoder comes back as a serialisation error instead of a request.
 */
#include "plugins/http/JsonRequestSerializer.h"

#include "base/JsonHelpers.h"

namespace tsr {

Result<HttpRequest> JsonRequestSerializer::requestBySerializingRequest(HttpRequest request, const Value* parameters) const
{
    return requestWithEncodedBody(std::move(request), parameters, "application/json", [](const Value& data) -> Result<std::optional<Bytes>> {
        // Checked before writing, so a bare string or number such as 42 is refused.
        if (!data.is_object() && !data.is_array())
            return serializationError("The `parameters` argument is not valid JSON.");
        const auto text = writeCompact(data);
        if (!text)
            return serializationError("The `parameters` argument is not valid JSON.");
        return std::optional<Bytes>(Bytes(text->begin(), text->end()));
    });
}

} // namespace tsr
