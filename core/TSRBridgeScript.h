#pragma once

#include <optional>
#include <string>

namespace tsr {

// A script the bridge hands to the page, with its kind. The transport (TSRScriptPipeline)
// may carry the bridge's own scripts together in one evaluation; it decides by the kind,
// never by reading the text.
struct TSRBridgeScript {
    enum class Kind {
        // A plugin result: one call of the page's nativeCallback, an expression.
        Callback,
        // A plugin's script run inside nativeEvalAndFetch, so the commands it queues come
        // back as the evaluation's value.
        EvaluateAndFetch,
        // Anything else: evaluated as it is, by itself.
        Plain,
    };

    Kind kind = Kind::Plain;
    // What is evaluated when the script travels by itself.
    std::string text;

    static TSRBridgeScript callback(std::string expression) { return { Kind::Callback, std::move(expression) }; }
    static TSRBridgeScript evaluateAndFetch(const std::string& script);
    static TSRBridgeScript plain(std::string script) { return { Kind::Plain, std::move(script) }; }

    // The script as a function inside a shared evaluation, returning what the script alone
    // would; nothing for a plain script.
    std::optional<std::string> piece() const;
};

} // namespace tsr
