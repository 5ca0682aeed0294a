#include "plugins/http/TextRequestSerializer.h"

namespace tsr {

HttpRequest TextRequestSerializer::requestBySerializingRequest(HttpRequest request, const Value* parameters) const
{
    if (encodesParametersInURI(request.method))
        return HttpRequestSerializer::requestBySerializingRequest(std::move(request), parameters);
    applyDefaultHeaders(request);
    if (parameters) {
        if (!parameters->is_object())
            throw HttpSerializationException("The data must be a dictionary with a \"text\" string.");
        request.headers.setIfMissing("Content-Type", "text/plain; charset=utf-8");
        const auto text = parameters->find("text");
        if (text != parameters->end() && !text->is_null()) {
            if (!text->is_string())
                throw HttpSerializationException("The data's \"text\" must be a string.");
            const auto& value = text->get_ref<const std::string&>();
            request.body = Bytes(value.begin(), value.end());
        }
    }
    return request;
}

} // namespace tsr
