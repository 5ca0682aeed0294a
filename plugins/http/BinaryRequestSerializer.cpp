/*
 * Hands the request to requestWithEncodedBody with a callback that turns the parameters into raw
 * body bytes.
 */
#include "plugins/http/BinaryRequestSerializer.h"

namespace tsr {

Result<HttpRequest> BinaryRequestSerializer::requestBySerializingRequest(HttpRequest request, const Value* parameters) const
{
    return requestWithEncodedBody(std::move(request), parameters, "application/octet-stream",
        [](const Value& data) -> Result<std::optional<Bytes>> {
            // A plain array of numbers is refused too, not converted to bytes.
            if (!data.is_binary())
                return serializationError("The data must be an array buffer.");
            return std::optional<Bytes>(Bytes(data.get_binary()));
        });
}

} // namespace tsr
