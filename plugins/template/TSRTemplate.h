#pragma once

#include "core/TSRPlugin.h"
#include "core/TSRPluginFactory.h"
#include "plugins/template/TemplatePresenter.h"

#include <memory>
#include <string>

namespace tsr {

// The template plugin (service "Template"): one action answered on the main thread, one
// answered from the background queue. Copy the folder to start a new plugin.
//
//   show(text)       shows the text (through the presenter) and answers it back; an error
//                    when the text is empty or nothing can show it.
//   countWords(text) counts the words of the text on a background thread and answers the
//                    count; an error when the argument is not text.
class TSRTemplate final : public TSRPlugin {
public:
    // Asks the platform for a TemplatePresenter; without one, "show" answers an error.
    explicit TSRTemplate(const TSRPluginCreation& creation);

    std::string className() const override { return "TSRTemplate"; }
    const ActionTable& actions() const override;

    void show(const TSRInvokedUrlCommand& command);
    void countWords(const TSRInvokedUrlCommand& command);

    // Words are runs of characters other than blanks, tabs and line ends.
    static std::size_t wordCount(std::string_view text);

private:
    std::shared_ptr<TemplatePresenter> m_presenter;
};

} // namespace tsr
