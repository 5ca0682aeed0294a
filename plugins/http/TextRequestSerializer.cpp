/*
 * Hands the shared body-encoding helper a callback that turns the parameters' "text" entry into
 * body bytes or a serialization error.
 */
#include "plugins/http/TextRequestSerializer.h"

namespace tsr {

Result<HttpRequest> TextRequestSerializer::requestBySerializingRequest(HttpRequest request, const Value* parameters) const
{
    return requestWithEncodedBody(std::move(request), parameters, "text/plain; charset=utf-8",
        [](const Value& data) -> Result<std::optional<Bytes>> {
            if (!data.is_object())
                return serializationError("The data must be a dictionary with a \"text\" string.");
            const auto text = data.find("text");
            // A missing or null text succeeds with no body at all, whereas an empty string gives a
            // body of zero bytes.
            if (text == data.end() || text->is_null())
                return std::optional<Bytes>();
            if (!text->is_string())
                return serializationError("The data's \"text\" must be a string.");
            const auto& value = text->get_ref<const std::string&>();
            return std::optional<Bytes>(Bytes(value.begin(), value.end()));
        });
}

} // namespace tsr
