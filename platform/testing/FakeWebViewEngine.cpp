/*
 * Keeps what the code under test asks of a web view and queues each script's completion, first in
 * first out, until a test answers it.
 */
#include "platform/testing/FakeWebViewEngine.h"

namespace tsr::testing {

void FakeWebViewEngine::loadRequest(const TSRURLRequest& request)
{
    m_loads.push_back(request);
    m_url = request.url;
}

void FakeWebViewEngine::loadHTMLString(const std::string& html, const std::optional<Url>& baseURL)
{
    m_html.push_back(html);
    m_url = baseURL;
}

void FakeWebViewEngine::evaluateBridgeScript(TSRBridgeScript script, TSRJavaScriptCompletion completion)
{
    m_scripts.push_back(script.text);
    m_kinds.push_back(script.kind);
    m_pending.push_back(Evaluation { std::move(script.text), std::move(completion) });
}

std::vector<std::string> FakeWebViewEngine::scripts() const { return m_scripts; }

bool FakeWebViewEngine::answerNext(const Value& value)
{
    if (m_pending.empty())
        return false;
    // The evaluation leaves the queue before its completion runs, so a completion that evaluates
    // another script adds it behind those still waiting, and answerAllWithNull reaches it too.
    Evaluation evaluation = std::move(m_pending.front());
    m_pending.pop_front();
    if (evaluation.completion)
        evaluation.completion(TSRJavaScriptResult { value, std::nullopt });
    return true;
}

void FakeWebViewEngine::answerAllWithNull()
{
    while (answerNext(Value())) { }
}

} // namespace tsr::testing
