#pragma once

#include "base/Url.h"
#include "base/Value.h"
#include "core/TSRBridgeScript.h"
#include "core/TSRURLRequest.h"

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tsr {

// What a script evaluation in the page gave back.
struct TSRJavaScriptResult {
    // The result converted to JSON (a string result stays a string); null for undefined.
    Value value;
    // Set when evaluation failed; value is then null.
    std::optional<std::string> error;
};
using TSRJavaScriptCompletion = std::function<void(const TSRJavaScriptResult&)>;

// The web view that hosts the page, as the bridge sees it. Implemented by the engines on
// the real web view and by a fake for tests. Main thread only.
class TSRWebViewEngineProtocol {
public:
    virtual ~TSRWebViewEngineProtocol() = default;

    virtual void loadRequest(const TSRURLRequest& request) = 0;
    virtual void loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) = 0;
    // Every script for the page takes this one path, in order; the completion may be empty,
    // when given it runs on the main thread.
    virtual void evaluateBridgeScript(TSRBridgeScript script, TSRJavaScriptCompletion completion) = 0;
    // A plain script.
    void evaluateJavaScript(const std::string& script, TSRJavaScriptCompletion completion)
    {
        evaluateBridgeScript(TSRBridgeScript::plain(script), std::move(completion));
    }
    // The current URL of the web view, nothing when it has none.
    virtual std::optional<Url> URL() const = 0;
    virtual bool canLoadRequest(const TSRURLRequest& request) const = 0;
    // Extra wiring for the web view (script message handlers, preferences); keys are the
    // engine's own.
    virtual void updateWithInfo(const std::map<std::string, std::any>& info) { (void)info; }
    // The platform view (a GtkWidget* on the desktop); identity is what matters to callers.
    virtual void* engineWebView() const = 0;
    // The engine's class name as registered.
    virtual std::string engineClassName() const = 0;
};

} // namespace tsr
