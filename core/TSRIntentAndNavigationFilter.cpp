/*
 * Sorts URLs by two allow-lists and acts on the answer. Initialization has the host parse the
 * configuration with this object as delegate: the start of the document seeds the entries, each
 * element adds to them, and the end builds the lists that filterUrl consults. A navigation request
 * then goes through filterUrl to the static overload, which loads, hands out or refuses it.
 */
#include "core/TSRIntentAndNavigationFilter.h"

#include "base/Log.h"
#include "core/TSRHost.h"
#include "core/TSRURLOpener.h"

namespace tsr {

TSRIntentAndNavigationFilter::TSRIntentAndNavigationFilter(std::weak_ptr<TSRWebViewEngineProtocol> engine)
    : TSRPlugin(std::move(engine))
{
}

void TSRIntentAndNavigationFilter::pluginInitialize()
{
    // Without a host no parse runs, and both lists keep their initial state.
    if (auto host = viewController())
        host->parseSettingsWithParser(*this);
}

void TSRIntentAndNavigationFilter::parserDidStartDocument()
{
    m_parseError.reset();
    // The start page is always reachable, whether it is served from files or from the
    // application's own scheme.
    m_allowNavigations = { "file://" };
    if (auto host = viewController()) {
        std::string scheme = host->appScheme();
        if (!scheme.empty())
            m_allowNavigations.push_back(scheme + "://");
    }
    m_allowIntents.clear();
}

void TSRIntentAndNavigationFilter::didStartElement(std::string_view name, const Attributes& attributes)
{
    // An element without href names no origin and adds nothing.
    auto href = attributes.find("href");
    if (href == attributes.end())
        return;
    if (name == "allow-navigation")
        m_allowNavigations.push_back(href->second);
    else if (name == "allow-intent")
        m_allowIntents.push_back(href->second);
}

void TSRIntentAndNavigationFilter::parserDidEndDocument()
{
    // Decisions use these built lists, not the raw entries, so entries gathered during a parse
    // take effect only here.
    m_allowIntentsList = TSRAllowList(m_allowIntents);
    m_allowNavigationsList = TSRAllowList(m_allowNavigations);
}

void TSRIntentAndNavigationFilter::parseErrorOccurred(long line, long column)
{
    // The host read the same file before creating any plugin and stops on a parse error
    // there. Should the file still fail here, the lists stay empty, so every navigation and
    // every intent is refused rather than allowed by a half-read configuration.
    m_parseError = std::make_pair(line, column);
    logf("config.xml parse error line {} col {}", line, column);
}

bool TSRIntentAndNavigationFilter::shouldOverrideLoadWithRequest(const TSRURLRequest& request, int navigationType)
{
    return shouldOverrideLoadWithRequest(request, navigationType, filterUrl(request.url));
}

std::optional<bool> TSRIntentAndNavigationFilter::subframeAnswer(const TSRURLRequest& request, int navigationType) const
{
    // False refuses the load at once; an empty answer means this hook has no opinion on the
    // frame's request.
    if (navigationType == TSRNavigationTypeOther && filterUrl(request.url) == TSRIntentAndNavigationFilterValueIntentAllowed)
        return false;
    return std::nullopt;
}

TSRIntentAndNavigationFilterValue TSRIntentAndNavigationFilter::filterUrl(const Url& url) const
{
    return filterUrl(url, m_allowIntentsList, m_allowNavigationsList);
}

TSRIntentAndNavigationFilterValue TSRIntentAndNavigationFilter::filterUrl(
    const Url& url, const TSRAllowList& allowIntentsList, const TSRAllowList& navigationsAllowList)
{
    bool navigationAllowed = navigationsAllowList.URLIsAllowed(url, false);
    bool intentAllowed = allowIntentsList.URLIsAllowed(url, false);
    // Navigation is tested first, so a URL on both lists loads in the web view and is not handed
    // to another application.
    if (navigationAllowed)
        return TSRIntentAndNavigationFilterValueNavigationAllowed;
    if (intentAllowed)
        return TSRIntentAndNavigationFilterValueIntentAllowed;
    return TSRIntentAndNavigationFilterValueNoneAllowed;
}

bool TSRIntentAndNavigationFilter::shouldOpenURLRequest(const TSRURLRequest& request, int navigationType)
{
    if (navigationType == TSRNavigationTypeLinkActivated)
        return true;
    // A frame's request normally carries a URL other than its main document's, so equal text marks
    // a top-level load. A request without a main document URL gives false.
    return navigationType == TSRNavigationTypeOther && request.mainDocumentURL
        && request.mainDocumentURL->absoluteString() == request.url.absoluteString();
}

bool TSRIntentAndNavigationFilter::shouldOverrideLoadWithRequest(
    const TSRURLRequest& request, int navigationType, TSRIntentAndNavigationFilterValue filterValue)
{
    switch (filterValue) {
    case TSRIntentAndNavigationFilterValueIntentAllowed:
        // The web view does not load an intent even when it is not opened: a redirect inside a
        // frame, for example, ends here with no effect.
        if (shouldOpenURLRequest(request, navigationType))
            TSRURLOpener::shared().openURL(request.url);
        return false;
    case TSRIntentAndNavigationFilterValueNavigationAllowed:
        return true;
    case TSRIntentAndNavigationFilterValueNoneAllowed:
        break;
    }
    logf("ERROR Internal navigation rejected - <allow-navigation> not set for url='{}'", request.url.absoluteString());
    // A tapped link could have passed by either list, so it logs both refusals; other navigation
    // types log only the first.
    if (navigationType == TSRNavigationTypeLinkActivated)
        logf("ERROR External navigation rejected - <allow-intent> not set for url='{}'", request.url.absoluteString());
    return false;
}

} // namespace tsr
