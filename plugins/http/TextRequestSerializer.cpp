#include "plugins/http/TextRequestSerializer.h"

namespace tsr {

HttpRequest TextRequestSerializer::requestBySerializingRequest(HttpRequest request, const Value* parameters) const
{
    return requestWithEncodedBody(std::move(request), parameters, "text/plain; charset=utf-8",
        [](const Value& data) -> std::optional<Bytes> {
            if (!data.is_object())
                throw HttpSerializationException("The data must be a dictionary with a \"text\" string.");
            const auto text = data.find("text");
            if (text == data.end() || text->is_null())
                return std::nullopt;
            if (!text->is_string())
                throw HttpSerializationException("The data's \"text\" must be a string.");
            const auto& value = text->get_ref<const std::string&>();
            return Bytes(value.begin(), value.end());
        });
}

} // namespace tsr
