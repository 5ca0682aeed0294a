#pragma once

#include "base/CompletionHandler.h"

#include <memory>

namespace tsr {

class InAppBrowserScreen;
class TSRPreferences;
struct TSRInAppBrowserOptions;

// What the in-app browser needs from the platform: its screen, and the website data of the
// application's web views (the default store), which the browser shares. The desktop's is
// in gtk/; tests provide a fake. Main thread only; the completions run on the main thread.
class InAppBrowserPresenter {
public:
    virtual ~InAppBrowserPresenter() = default;

    virtual std::shared_ptr<InAppBrowserScreen> createScreen(
        const TSRInAppBrowserOptions& options, const TSRPreferences& settings)
        = 0;
    // Every kind of website data, whenever it was stored.
    virtual void removeAllWebsiteData(CompletionHandler<void()> completion) = 0;
    virtual void deleteAllCookies(CompletionHandler<void()> completion) = 0;
    // Cookies without an expiry date, which live for the browsing session only.
    virtual void deleteSessionCookies(CompletionHandler<void()> completion) = 0;
};

} // namespace tsr
