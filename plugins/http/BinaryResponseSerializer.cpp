/*
 * Encodes reply bytes as Base64 text, adding an error built from the decoded body when the status
 * is unacceptable.
 */
#include "plugins/http/BinaryResponseSerializer.h"

#include "base/Base64.h"
#include "plugins/http/ResponseTextDecoding.h"

namespace tsr {

HttpResponseSerialization BinaryResponseSerializer::responseObjectForResponse(const HttpURLResponse& response,
    const Bytes* data) const
{
    HttpResponseSerialization result;
    if (!isAcceptableStatusCode(response.statusCode)) {
        std::optional<std::string> decoded;
        if (data)
            decoded = responsetext::decodeResponseData(data->data(), data->size(), responsetext::getEncoding(response));
        result.error = unacceptableStatusError(response, std::move(decoded));
    }
    // Runs after a status error too, so a rejected reply with a body returns both error and Base64
    // text.
    if (data)
        result.responseObject = base64::encode(*data);
    return result;
}

} // namespace tsr
