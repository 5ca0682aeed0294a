/*
 * Answers the page's actions and passes the sheet's events back over the callback of the latest
 * `show`. `show` reads the options, has the presenter make a sheet, sets it up and opens it; the
 * sheet then calls back through its delegate interface. "opened" and "loaded" keep the callback
 * alive, while "closed" ends it. `hide` answers on its own callback.
 */
#include "plugins/safariview/SafariViewController.h"

#include "base/Log.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRPluginResult.h"
#include "plugins/safariview/SafariSheet.h"
#include "plugins/safariview/SafariViewPresenter.h"

namespace tsr {

SafariViewController::SafariViewController(const TSRPluginCreation& creation)
    : TSRPlugin(creation.engine)
    , m_presenter(creation.presenters.make<SafariViewPresenter>(creation.presenterContext()))
{
}

SafariViewController::~SafariViewController() = default;

const TSRPlugin::ActionTable& SafariViewController::actions() const
{
    static const ActionTable table = {
        { "isAvailable", action(&SafariViewController::isAvailable) },
        { "show", action(&SafariViewController::show) },
        { "hide", action(&SafariViewController::hide) },
    };
    return table;
}

void SafariViewController::dispose()
{
    // With the id gone, a late notification from the sheet finds no callback and sends nothing.
    m_vc.reset();
    m_callbackId.reset();
    TSRPlugin::dispose();
}

void SafariViewController::isAvailable(const TSRInvokedUrlCommand& command)
{
    sendPluginResult(TSRPluginResult::resultWithStatusAsBool(TSRCommandStatus_OK, m_presenter != nullptr), command);
}

void SafariViewController::show(const TSRInvokedUrlCommand& command)
{
    // The options are checked before the presenter, so a bad URL gets its own error text even
    // where no sheet can be made.
    auto options = SafariShowOptions::read(command.argumentAtIndex(0));
    if (!options) {
        sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, options.error().message), command);
        return;
    }
    if (!m_presenter) {
        logLine("ERROR: SafariViewController: there is no browser sheet on this platform");
        sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "not available"), command);
        return;
    }
    // Kept for `hide`, which closes the sheet with the animation choice of the last `show`.
    m_animated = options->animated;
    m_callbackId = command.callbackId();
    // A sheet still open from an earlier `show` goes away with it: only one is tracked.
    m_vc = m_presenter->createSheet(options->url, options->enterReaderModeIfAvailable);
    if (!m_vc) {
        logLine("ERROR: SafariViewController: the sheet could not be made");
        sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "not available"), command);
        return;
    }
    // shared_from_this() needs the plugin to be owned by a shared_ptr already.
    m_vc->setDelegate(std::static_pointer_cast<SafariViewController>(shared_from_this()));
    if (options->controlTintColor)
        m_vc->setPreferredControlTintColor(colorFromHexString(*options->controlTintColor));
    if (options->barColor)
        m_vc->setPreferredBarTintColor(colorFromHexString(*options->barColor));
    // Without animation the requested transition gives way to CoverVertical; a hidden load uses
    // neither.
    if (options->hidden)
        m_vc->loadHidden();
    else
        m_vc->present(m_animated ? options->transition : SafariTransition::CoverVertical, m_animated);
    sendEvent("opened", true, m_callbackId);
}

void SafariViewController::hide(const TSRInvokedUrlCommand& command)
{
    // With no sheet there is nothing to dismiss, and the page still gets OK.
    if (m_vc)
        m_vc->dismiss(m_animated);
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK), command);
}

void SafariViewController::safariViewControllerDidFinish()
{
    if (!m_callbackId)
        return;
    // The id is taken out before sending, so a second finish or a later load event sends nothing
    // more.
    const auto callbackId = std::exchange(m_callbackId, std::nullopt);
    sendEvent("closed", false, callbackId);
}

// The success flag is not read: "loaded" is also sent when the first load failed.
void SafariViewController::didCompleteInitialLoad(bool)
{
    if (m_callbackId)
        sendEvent("loaded", true, m_callbackId);
}

void SafariViewController::sendEvent(const char* event, bool keepCallback, const std::optional<std::string>& callbackId)
{
    auto result = TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, Value { { "event", event } });
    result.setKeepCallback(keepCallback);
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, callbackId);
}

} // namespace tsr
