#pragma once

#include "base/Url.h"

#include <optional>
#include <string>

namespace tsr {

// The sheet's read-only address line: where the user is and whether the connection can be
// trusted. The host is shown as the URL carries it (an internationalised name in its ASCII
// form), so look-alike letters cannot pass for another site.
struct SafariAddressLine {
    std::string host;
    // True only for an https page whose certificate was trusted without errors.
    bool secure = false;

    // What the line shows for the page: its host, or its whole URL when it has none.
    static SafariAddressLine forPage(const std::optional<Url>& url, bool trustedTls);
    // "example.org" for a secure page, "Not secure — example.org" otherwise.
    std::string text() const;
};

} // namespace tsr
