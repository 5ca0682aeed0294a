/*
 * Installs a long-press suppressor on the web view during plugin start, if the preferences ask for
 * it. One setting turns it on and a second picks the shorter press time. The work happens once, in
 * pluginInitialize(), and installed() stays false when the setting is off or no web view accepts
 * the suppressor.
 */
#include "host/TSRGestureHandler.h"

#include "base/JsonHelpers.h"

#include "base/Log.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRPreferences.h"
#include "host/TSRPlatformWebViewProvider.h"
#include "platform/PlatformWebView.h"

#include <cctype>

namespace tsr {

// A value truthValue() can judge is settled there; otherwise only strings are read. " +007" loses
// its blank, its sign and two zeros, and the 7 makes it true. "0" runs out of characters and
// "false" stops at f, so both are false. Only one sign is skipped, so "+-1" is false too.
bool TSRGestureHandler::readsAsTrue(const Value* value)
{
    if (!value)
        return false;
    if (auto flag = truthValue(*value))
        return *flag;
    if (!value->is_string())
        return false;
    const std::string& text = value->get_ref<const std::string&>();
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    while (i < text.size() && text[i] == '0')
        ++i;
    if (i >= text.size())
        return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

void TSRGestureHandler::pluginInitialize()
{
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    const TSRPreferences& settings = delegate->settings();
    if (!readsAsTrue(settings.tessaraSettingForKey("suppresseslongpressgesture")))
        return;
    // The choice is 150 ms or 450 ms, and it is stored before installing, so
    // minimumPressDuration() reports it even when installation fails.
    m_minimumPressDuration = readsAsTrue(settings.tessaraSettingForKey("suppresses3dtouchgesture"))
        ? kShortMinimumPressDuration
        : kMinimumPressDuration;

    auto* provider = dynamic_cast<TSRPlatformWebViewProvider*>(webViewEngine().get());
    PlatformWebView* webView = provider ? provider->platformWebView() : nullptr;
    if (!webView || !webView->installLongPressSuppressor(m_minimumPressDuration, kAllowableMovement)) {
        logLine("No webview subviews found, not applying the longpress fix.");
        return;
    }
    m_installed = true;
}

} // namespace tsr
