#include "plugins/template/TSRTemplate.h"

#include "base/Assertions.h"
#include "base/Result.h"
#include "base/Text.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRPluginResult.h"

namespace tsr {

TSRTemplate::TSRTemplate(const TSRPluginCreation& creation)
    : TSRPlugin(creation.engine)
    , m_presenter(creation.presenters.make<TemplatePresenter>(creation.presenterContext()))
{
}

const TSRPlugin::ActionTable& TSRTemplate::actions() const
{
    static const ActionTable table = {
        { "show", action(&TSRTemplate::show) },
        { "countWords", action(&TSRTemplate::countWords) },
    };
    return table;
}

void TSRTemplate::show(const TSRInvokedUrlCommand& command)
{
    // Actions run on the main thread, where screens may be touched.
    TSR_ASSERT_MAIN_THREAD();
    const std::string text = command.stringArgument(0);
    if (text.empty()) {
        sendPluginResult(errorResult(Error::withMessage("show needs a text")), command);
        return;
    }
    if (!m_presenter || !m_presenter->show(text)) {
        sendPluginResult(errorResult(Error::withMessage("there is nowhere to show the text")), command);
        return;
    }
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, text), command);
}

void TSRTemplate::countWords(const TSRInvokedUrlCommand& command)
{
    const Value argument = command.argumentAtIndex(0);
    if (!argument.is_string()) {
        sendPluginResult(errorResult(Error::withMessage("countWords needs a text")), command);
        return;
    }
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    // Long work goes to the background queue; the answer may be sent from there (the
    // command delegate moves its evaluation to the main thread). Capture values, not the
    // command or the plugin: the plugin may be gone when the work ends.
    delegate->runInBackground([weakDelegate = std::weak_ptr<TSRCommandDelegate>(delegate), text = argument.get<std::string>(),
                                  callbackId = command.callbackId()] {
        const auto count = static_cast<long long>(wordCount(text));
        if (auto delegate = weakDelegate.lock())
            delegate->sendPluginResult(TSRPluginResult::resultWithStatusAsNSInteger(TSRCommandStatus_OK, count), callbackId);
    });
}

std::size_t TSRTemplate::wordCount(std::string_view text)
{
    std::size_t count = 0;
    bool inWord = false;
    for (const char c : text) {
        const bool blank = kWhitespace.find(c) != std::string_view::npos;
        if (!blank && !inWord)
            ++count;
        inWord = !blank;
    }
    return count;
}

} // namespace tsr
