#pragma once

#include "core/TSRWebViewEngineProtocol.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tsr::testing {

// A web view engine without a web view: it records every evaluated script and every load,
// and lets a test answer evaluations, post page messages and present navigations.
class FakeWebViewEngine final : public TSRWebViewEngineProtocol {
public:
    struct Evaluation {
        std::string script;
        TSRJavaScriptCompletion completion;
    };

    void loadRequest(const TSRURLRequest& request) override;
    void loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) override;
    void evaluateBridgeScript(TSRBridgeScript script, TSRJavaScriptCompletion completion) override;
    std::optional<Url> URL() const override { return m_url; }
    bool canLoadRequest(const TSRURLRequest&) const override { return true; }
    void* engineWebView() const override { return const_cast<int*>(&m_webViewIdentity); }
    std::string engineClassName() const override { return "FakeWebViewEngine"; }

    // Every script evaluated so far, in order, and the kinds the bridge gave them.
    std::vector<std::string> scripts() const;
    const std::vector<TSRBridgeScript::Kind>& kinds() const { return m_kinds; }
    // Answers the oldest unanswered evaluation with a value (a string is a batch text).
    bool answerNext(const Value& value);
    // Answers every unanswered evaluation with null.
    void answerAllWithNull();
    std::size_t pendingEvaluations() const { return m_pending.size(); }
    void clearScripts()
    {
        m_scripts.clear();
        m_kinds.clear();
    }

    const std::vector<TSRURLRequest>& loadedRequests() const { return m_loads; }
    const std::vector<std::string>& loadedHTML() const { return m_html; }
    void setURL(std::optional<Url> url) { m_url = std::move(url); }

private:
    int m_webViewIdentity = 0;
    std::vector<std::string> m_scripts;
    std::vector<TSRBridgeScript::Kind> m_kinds;
    std::deque<Evaluation> m_pending;
    std::vector<TSRURLRequest> m_loads;
    std::vector<std::string> m_html;
    std::optional<Url> m_url;
};

} // namespace tsr::testing
