/*
 * Stands in for a web view by storing what the host asks for and by turning a test's calls into
 * delegate callbacks. Scripts don't run: they wait with their completions until the test answers
 * them, oldest first. Loads only record their arguments and set the URL, so a test has to start,
 * commit and finish a navigation itself. Page events are dropped while no delegate is set.
 */
#include "platform/testing/FakePlatformWebView.h"

#include <utility>

namespace tsr::testing {

FakePlatformWebView::FakePlatformWebView(PlatformWebViewConfiguration configuration)
    : m_configuration(std::move(configuration))
{
}

void FakePlatformWebView::loadRequest(const TSRURLRequest& request)
{
    m_requests.push_back(request);
    m_url = request.url;
}

void FakePlatformWebView::loadFileURL(const Url& url, const Url& readAccessURL)
{
    m_files.push_back({ url, readAccessURL });
    m_url = url;
}

void FakePlatformWebView::loadHTMLString(const std::string& html, const std::optional<Url>& baseURL)
{
    m_html.push_back(html);
    m_url = baseURL ? baseURL : Url::parse("about:blank");
}

void FakePlatformWebView::evaluateJavaScript(const std::string& script, TSRJavaScriptCompletion completion)
{
    m_scripts.push_back(script);
    // The script is kept twice: m_scripts is the full history, m_pending shrinks as answers come.
    // After two evaluations and one answer, scripts() has 2 entries and pendingEvaluations() gives
    // 1.
    m_pending.push_back({ script, std::move(completion) });
}

std::vector<std::string> FakePlatformWebView::scripts() const { return m_scripts; }

bool FakePlatformWebView::answerNext(const TSRJavaScriptResult& result)
{
    if (m_pending.empty())
        return false;
    // Taken off the queue before its completion runs, so a completion can evaluate another script
    // or answer the next one without meeting this entry again.
    Evaluation next = std::move(m_pending.front());
    m_pending.pop_front();
    if (next.completion)
        next.completion(result);
    return true;
}

bool FakePlatformWebView::installLongPressSuppressor(std::chrono::milliseconds minimumDuration, double)
{
    if (!m_longPressSupported)
        return false;
    m_longPressDuration = minimumDuration;
    return true;
}

std::unique_ptr<PlatformWebView> FakePlatformWebView::createRelatedWebView()
{
    // Only the configuration carries over; the new view starts without a delegate, a URL or
    // records.
    return std::make_unique<FakePlatformWebView>(m_configuration);
}

void FakePlatformWebView::snapshot(const std::filesystem::path&, std::function<void(bool ok)> completion)
{
    // No image is written: the completion hears failure before this call returns.
    if (completion)
        completion(false);
}

void FakePlatformWebView::postMessage(const std::string& handlerName, const Value& body)
{
    if (m_delegate)
        m_delegate->didReceiveScriptMessage(*this, handlerName, Value(body));
}

bool FakePlatformWebView::navigate(const PlatformNavigationAction& action)
{
    if (!m_delegate)
        return true;
    PlatformNavigationAction decided = action;
    if (action.frame == NavigationFrame::Unknown) {
        // This tests whether the delegate gave an answer, not what the answer is: a false also
        // enters the branch and, without a gesture, is returned as it stands. With no answer the
        // action goes on unchanged.
        if (auto inFrame = m_delegate->subframePolicyForNavigationAction(*this, action)) {
            if (!action.userGesture)
                return *inFrame;
            // With a gesture, the copy names its own URL as the main document, so the delegate
            // decides it as a navigation of the whole page. The caller's action stays as it was.
            decided.request.mainDocumentURL = decided.request.url;
        }
    }
    return m_delegate->decidePolicyForNavigationAction(*this, decided);
}

void FakePlatformWebView::startNavigation()
{
    if (m_delegate)
        m_delegate->didStartProvisionalNavigation(*this);
}

void FakePlatformWebView::commitNavigation(const Url& url)
{
    // Set before the callback so that a delegate reading url() sees the new document.
    m_url = url;
    if (m_delegate)
        m_delegate->didCommitNavigation(*this);
}

void FakePlatformWebView::requestByteChannel(const std::string& documentId, const std::string& origin)
{
    if (m_delegate)
        m_delegate->didRequestByteChannel(*this, documentId, origin);
}

void FakePlatformWebView::sendPageBytes(const std::string& token, const std::string& id, MemoryFile file)
{
    if (m_delegate)
        m_delegate->didReceivePageBytes(*this, token, id, std::move(file));
}

void FakePlatformWebView::sendByteChannelToken(const std::string& documentId, const std::string& token)
{
    m_sentTokens.push_back({ documentId, token });
}

void FakePlatformWebView::sendBytesToPage(const std::string& token, const std::string& id, MemoryFile file)
{
    m_sentBytes.push_back({ token, id, std::move(file) });
}

void FakePlatformWebView::finishNavigation()
{
    if (m_delegate)
        m_delegate->didFinishNavigation(*this);
}

void FakePlatformWebView::failNavigation(const std::string& message, bool provisional)
{
    if (m_delegate)
        m_delegate->didFailNavigation(*this, message, provisional);
}

void FakePlatformWebView::terminateWebContentProcess()
{
    if (m_delegate)
        m_delegate->webContentProcessDidTerminate(*this);
}

} // namespace tsr::testing
