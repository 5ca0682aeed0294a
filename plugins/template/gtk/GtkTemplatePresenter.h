#pragma once

#include "core/TSRPresenters.h"
#include "plugins/template/TemplatePresenter.h"

namespace tsr::gtk {

// Shows the text as the title of the window that holds the plugin's web view.
class GtkTemplatePresenter final : public TemplatePresenter {
public:
    explicit GtkTemplatePresenter(TSRPresenterContext context);
    bool show(const std::string& text) override;

private:
    TSRPresenterContext m_context;
};

} // namespace tsr::gtk
