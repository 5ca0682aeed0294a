#pragma once

#include "core/TSRPresenters.h"
#include "plugins/safariview/SafariViewPresenter.h"

namespace tsr::gtk {

// Makes the desktop's browser sheets, over the window of the plugin's engine.
class GtkSafariViewPresenter final : public SafariViewPresenter {
public:
    explicit GtkSafariViewPresenter(TSRPresenterContext context)
        : m_context(std::move(context))
    {
    }
    std::shared_ptr<SafariSheet> createSheet(const Url& url, bool enterReaderModeIfAvailable) override;

private:
    TSRPresenterContext m_context;
};

} // namespace tsr::gtk
