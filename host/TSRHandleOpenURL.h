#pragma once

#include "base/NotificationCenter.h"
#include "base/Url.h"
#include "core/TSRPlugin.h"

#include <optional>
#include <string>
#include <vector>

namespace tsr {

// Hands URLs that other programs open in the application to the page's global
// handleOpenURL function, once the bridge is ready. A URL that arrives before the first
// page has loaded waits (only the latest one is kept).
class TSRHandleOpenURL : public TSRPlugin {
public:
    explicit TSRHandleOpenURL(std::weak_ptr<TSRWebViewEngineProtocol> engine);

    std::string className() const override { return "TSRHandleOpenURL"; }
    void pluginInitialize() override;

    void applicationLaunchedWithUrl(const Url& url);
    void applicationPageDidLoad();
    void processOpenUrl(const Url& url, bool pageLoaded);

    // The script that calls handleOpenURL with the URL once "deviceready" has fired.
    static std::string openURLScript(const Url& url);
    // The text as a JavaScript string literal (with its double quotes) that no text can
    // break out of, also when the script is placed inside an HTML script element.
    static std::string javaScriptStringLiteral(std::string_view text);

    const std::optional<Url>& url() const { return m_url; }
    bool pageLoaded() const { return m_pageLoaded; }

private:
    std::optional<Url> m_url;
    bool m_pageLoaded = false;
    std::vector<NotificationCenter::Token> m_observers;
};

} // namespace tsr
