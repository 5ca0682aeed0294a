#pragma once

#include "base/Url.h"

#include <optional>

namespace tsr {

// A request to load a URL, as the web view engines and the navigation policy see it.
struct TSRURLRequest {
    Url url;
    // The top-level document's URL for the navigation (equal to url for a top-level load).
    std::optional<Url> mainDocumentURL;
    // 0 defers to the protocol's cache rules.
    int cachePolicy = 0;
    double timeoutInterval = 60.0;

    static TSRURLRequest withURL(const Url& url) { return TSRURLRequest { url, url, 0, 60.0 }; }
};

// Navigation types as the web view reports them.
enum TSRNavigationType : int {
    TSRNavigationTypeLinkActivated = 0,
    TSRNavigationTypeFormSubmitted = 1,
    TSRNavigationTypeBackForward = 2,
    TSRNavigationTypeReload = 3,
    TSRNavigationTypeFormResubmitted = 4,
    TSRNavigationTypeOther = -1,
};

} // namespace tsr
