#pragma once

#include "core/TSRPresenters.h"
#include "plugins/inappbrowser/InAppBrowserPresenter.h"

namespace tsr::gtk {

// The in-app browser on the desktop: screens are windows over the application's window
// (found through the plugin's engine), and website data is that of the application's web
// context, the default store the browser shares.
class GtkInAppBrowserPresenter final : public InAppBrowserPresenter {
public:
    explicit GtkInAppBrowserPresenter(TSRPresenterContext context)
        : m_context(std::move(context))
    {
    }

    std::shared_ptr<InAppBrowserScreen> createScreen(
        const TSRInAppBrowserOptions& options, const TSRPreferences& settings) override;
    void removeAllWebsiteData(CompletionHandler<void()> completion) override;
    void deleteAllCookies(CompletionHandler<void()> completion) override;
    void deleteSessionCookies(CompletionHandler<void()> completion) override;

private:
    TSRPresenterContext m_context;
};

} // namespace tsr::gtk
