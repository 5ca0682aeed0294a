/*
 * Carries keyboard news from the window to the page and the page's commands back to the window.
 * Focus and height notifications pass through the tracker, and only a change it returns becomes
 * scripts for the command delegate. The presenter may be null, so it is checked before use. It
 * holds an unowned pointer to this object, which disposal and destruction both clear.
 */
#include "plugins/keyboard/LumenKeyboard.h"

#include "base/JsonHelpers.h"
#include "base/Log.h"
#include "core/TSRCommandDelegate.h"
#include "plugins/keyboard/KeyboardEventScripts.h"

namespace tsr {

LumenKeyboard::LumenKeyboard(const TSRPluginCreation& creation)
    : TSRPlugin(creation.engine)
    , m_presenter(creation.presenters.make<KeyboardPresenter>(creation.presenterContext()))
{
}

LumenKeyboard::~LumenKeyboard()
{
    if (m_presenter)
        m_presenter->setDelegate(nullptr);
}

const TSRPlugin::ActionTable& LumenKeyboard::actions() const
{
    static const ActionTable table {
        { "hideKeyboardAccessoryBar", action(&LumenKeyboard::hideKeyboardAccessoryBar) },
        { "disableScroll", action(&LumenKeyboard::disableScroll) },
        { "close", action(&LumenKeyboard::close) },
        { "show", action(&LumenKeyboard::show) },
    };
    return table;
}

void LumenKeyboard::pluginInitialize()
{
    setHideKeyboardAccessoryBar(true);
    // The field already starts as false, so on a fresh plugin this returns early without calling
    // the presenter.
    setDisableScroll(false);
    if (!m_presenter) {
        logLine("ERROR: Keyboard: this window cannot tell when a keyboard shows; no keyboard events will come");
        return;
    }
    // Gives the tracker its full height before notifications start. With 800 here, a drop to 500
    // during editing reports a keyboard of 300. Nothing is being edited yet, so there is no change
    // to report.
    if (auto height = m_presenter->visibleHeight())
        m_tracker.visibleHeightChanged(*height);
    m_presenter->setDelegate(this);
}

void LumenKeyboard::dispose()
{
    if (m_presenter)
        m_presenter->setDelegate(nullptr);
    TSRPlugin::dispose();
}

namespace {

// A switch's new value from argument 0: nothing for a missing or null argument (and for
// anything that is neither a boolean nor a number).
std::optional<bool> switchArgument(const TSRInvokedUrlCommand& command)
{
    if (!command.arguments().is_array() || command.arguments().empty())
        return std::nullopt;
    return truthValue(command.arguments()[0]);
}

} // namespace

void LumenKeyboard::hideKeyboardAccessoryBar(const TSRInvokedUrlCommand& command)
{
    // Without a usable argument the switch keeps its value; it does not fall back to false.
    if (auto value = switchArgument(command))
        setHideKeyboardAccessoryBar(*value);
}

void LumenKeyboard::disableScroll(const TSRInvokedUrlCommand& command)
{
    if (auto value = switchArgument(command))
        setDisableScroll(*value);
}

void LumenKeyboard::close(const TSRInvokedUrlCommand&)
{
    if (m_presenter)
        m_presenter->endEditing();
}

void LumenKeyboard::show(const TSRInvokedUrlCommand&)
{
    logLine("Showing keyboard not supported in iOS due to platform limitations.");
}

void LumenKeyboard::setHideKeyboardAccessoryBar(bool hide)
{
    if (hide == m_hideKeyboardAccessoryBar)
        return;
    m_hideKeyboardAccessoryBar = hide;
}

void LumenKeyboard::setDisableScroll(bool disable)
{
    if (disable == m_disableScroll)
        return;
    // The value is stored even without a presenter, so disableScrollEnabled() still returns what
    // was set.
    m_disableScroll = disable;
    if (m_presenter)
        m_presenter->setScrollDisabled(disable);
}

void LumenKeyboard::keyboardEditingChanged(bool editing) { report(m_tracker.editingChanged(editing)); }

void LumenKeyboard::keyboardVisibleHeightChanged(double height) { report(m_tracker.visibleHeightChanged(height)); }

void LumenKeyboard::report(const std::optional<KeyboardTracker::Change>& change)
{
    if (!change)
        return;
    // The tracker has already recorded the change, so an event dropped here is not sent again when
    // the same height is repeated.
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    const auto scripts = change->kind == KeyboardTracker::Change::Kind::Show ? keyboard::showScripts(change->height)
                                                                             : keyboard::hideScripts();
    for (const auto& script : scripts)
        delegate->evalJs(script);
}

} // namespace tsr
