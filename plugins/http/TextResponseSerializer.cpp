/*
 * Decodes the body first and judges the status second, so a decoding failure takes precedence over
 * a bad status.
 */
#include "plugins/http/TextResponseSerializer.h"

#include "plugins/http/ResponseTextDecoding.h"

namespace tsr {

namespace {
constexpr const char* kUndecodable = "Could not decode response data due to invalid or unknown charset encoding";
}

HttpResponseSerialization TextResponseSerializer::responseObjectForResponse(const HttpURLResponse& response,
    const Bytes* data) const
{
    HttpResponseSerialization result;
    std::optional<std::string> decoded;
    // Without data nothing is decoded and the response object stays unset, but the status is still
    // checked.
    if (data) {
        decoded = responsetext::decodeResponseData(data->data(), data->size(), responsetext::getEncoding(response));
        if (!decoded) {
            // Undecodable text fails whatever the status; the error has no description.
            result.error = HttpError { HttpErrorDomain::Serialization, HttpErrorCode::BadServerResponse, {}, kUndecodable };
            return result;
        }
    }
    // Built before the move below empties the decoded text; a bad status therefore returns both an
    // error and the text.
    if (!isAcceptableStatusCode(response.statusCode))
        result.error = unacceptableStatusError(response, decoded);
    if (decoded)
        result.responseObject = std::move(*decoded);
    return result;
}

} // namespace tsr
