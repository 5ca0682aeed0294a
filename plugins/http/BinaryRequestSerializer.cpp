#include "plugins/http/BinaryRequestSerializer.h"

namespace tsr {

HttpRequest BinaryRequestSerializer::requestBySerializingRequest(HttpRequest request, const Value* parameters) const
{
    return requestWithEncodedBody(std::move(request), parameters, "application/octet-stream",
        [](const Value& data) -> std::optional<Bytes> {
            if (!data.is_binary())
                throw HttpSerializationException("The data must be an array buffer.");
            return Bytes(data.get_binary());
        });
}

} // namespace tsr
