#pragma once

#include "base/CompletionHandler.h"
#include "base/Value.h"
#include "core/TSRURLRequest.h"

#include <string>

namespace tsr {

// A navigation the browser's web view asks permission for.
struct BrowserNavigationAction {
    // The URL and the top-level document's URL: equal for a top-level navigation, the
    // page's own URL for a navigation inside a subframe.
    TSRURLRequest request;
    std::string httpMethod = "GET";
    // False when the page asked for a new window (target="_blank", window.open).
    bool hasTargetFrame = true;

    bool isTopLevel() const { return request.mainDocumentURL && *request.mainDocumentURL == request.url; }
};

// Why a load of the browser's web view failed.
struct BrowserNavigationError {
    long code = 0;
    std::string message;
};

// What the browser screen tells the in-app browser plugin. Main thread only.
class InAppBrowserNavigationDelegate {
public:
    virtual ~InAppBrowserNavigationDelegate() = default;

    // Every navigation decision; the handler takes true to let it go on.
    virtual void decidePolicyForNavigationAction(const BrowserNavigationAction& action,
        CompletionHandler<void(bool allow)> decisionHandler) = 0;
    virtual void didStartProvisionalNavigation() = 0;
    virtual void didFinishNavigation() = 0;
    virtual void didFailNavigation(const BrowserNavigationError& error) = 0;
    // A message the browsed page posted to the "tessara_iab" handler.
    virtual void didReceiveScriptMessage(Value body) = 0;
    // The screen went away for good (after close, or the user dismissed it).
    virtual void browserExit() = 0;
};

} // namespace tsr
