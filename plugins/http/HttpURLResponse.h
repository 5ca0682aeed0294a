#pragma once

#include "plugins/http/HttpHeaders.h"

#include <optional>
#include <string>

namespace tsr {

// The head of an HTTP response as the plugin sees it once the transfer is over: the final
// URL after redirects, the status and the header fields of that final response.
struct HttpURLResponse {
    std::string url;
    long statusCode = 0;
    HttpHeaders headers;

    // The "charset" parameter of the Content-Type field, unquoted; nothing when absent.
    std::optional<std::string> textEncodingName() const;
};

} // namespace tsr
