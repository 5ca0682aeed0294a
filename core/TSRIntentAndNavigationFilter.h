#pragma once

#include "core/TSRAllowList.h"
#include "core/TSRPlugin.h"
#include "core/TSRURLRequest.h"
#include "core/TSRXmlParser.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tsr {

// What the two allow-lists say about a URL.
enum TSRIntentAndNavigationFilterValue : int {
    // The URL may be handed to another application.
    TSRIntentAndNavigationFilterValueIntentAllowed = 0,
    // The web view may load the URL.
    TSRIntentAndNavigationFilterValueNavigationAllowed = 1,
    TSRIntentAndNavigationFilterValueNoneAllowed = 2,
};

// Decides, for every navigation of the main web view, whether the web view loads the URL,
// hands it to another application (a telephone or mail link, say) or refuses it, by the
// allow-navigation and allow-intent entries of config.xml.
class TSRIntentAndNavigationFilter final : public TSRPlugin,
                                           public TSRNavigationPolicyHook,
                                           public TSRXmlParserDelegate {
public:
    explicit TSRIntentAndNavigationFilter(std::weak_ptr<TSRWebViewEngineProtocol> engine);

    std::string className() const override { return "TSRIntentAndNavigationFilter"; }
    // Reads config.xml through the host, with this plugin as the parser delegate.
    void pluginInitialize() override;

    void parserDidStartDocument() override;
    void didStartElement(std::string_view name, const Attributes& attributes) override;
    void parserDidEndDocument() override;
    void parseErrorOccurred(long line, long column) override;

    // True allows the load.
    bool shouldOverrideLoadWithRequest(const TSRURLRequest& request, int navigationType) override;
    // An intent the page itself navigates to (not a tapped link) is handed to another
    // application only from the top-level document: inside a frame it is neither handed
    // out nor loaded.
    std::optional<bool> subframeAnswer(const TSRURLRequest& request, int navigationType) const override;

    TSRIntentAndNavigationFilterValue filterUrl(const Url& url) const;

    // For other plugins that keep lists of their own.
    static TSRIntentAndNavigationFilterValue filterUrl(
        const Url& url, const TSRAllowList& allowIntentsList, const TSRAllowList& navigationsAllowList);
    // True for a tapped link, and for a top-level load the page started itself; false for
    // loads of subframes.
    static bool shouldOpenURLRequest(const TSRURLRequest& request, int navigationType);
    // Acts on a filter value: opens intents in another application, logs refusals.
    static bool shouldOverrideLoadWithRequest(
        const TSRURLRequest& request, int navigationType, TSRIntentAndNavigationFilterValue filterValue);

    const std::vector<std::string>& allowNavigations() const { return m_allowNavigations; }
    const std::vector<std::string>& allowIntents() const { return m_allowIntents; }
    const TSRAllowList& allowNavigationsList() const { return m_allowNavigationsList; }
    const TSRAllowList& allowIntentsList() const { return m_allowIntentsList; }
    // Line and column of a parse error, when the last parse failed.
    std::optional<std::pair<long, long>> parseError() const { return m_parseError; }

private:
    std::vector<std::string> m_allowNavigations;
    std::vector<std::string> m_allowIntents;
    // Until a parse completes both lists are empty and limited: nothing is allowed.
    TSRAllowList m_allowNavigationsList;
    TSRAllowList m_allowIntentsList;
    std::optional<std::pair<long, long>> m_parseError;
};

} // namespace tsr
