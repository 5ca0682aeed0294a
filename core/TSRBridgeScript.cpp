#include "core/TSRBridgeScript.h"

#include <string_view>

namespace tsr {

namespace {

constexpr std::string_view kFetchOpening = "try{tessara.require('tessara/exec').nativeEvalAndFetch(function(){";
constexpr std::string_view kFetchClosing = "})";
constexpr std::string_view kFetchCatch = "}catch(e){console.log('exception nativeEvalAndFetch : '+e);}";

} // namespace

TSRBridgeScript TSRBridgeScript::evaluateAndFetch(const std::string& script)
{
    std::string text;
    text.reserve(kFetchOpening.size() + script.size() + kFetchClosing.size() + kFetchCatch.size() + 1);
    text.append(kFetchOpening).append(script).append(kFetchClosing).append(kFetchCatch).push_back(';');
    return { Kind::EvaluateAndFetch, std::move(text) };
}

std::optional<std::string> TSRBridgeScript::piece() const
{
    switch (kind) {
    case Kind::Callback:
        // The expression stays inside its parentheses; the line end ends a trailing comment.
        return "function(){return (" + text + "\n)}";
    case Kind::EvaluateAndFetch: {
        // The same try statement, returning the call's value: "try{" + call + catch + ";".
        const std::size_t callLength = text.size() - 4 - kFetchCatch.size() - 1;
        std::string piece;
        piece.reserve(text.size() + 32);
        piece.append("function(){try{return (").append(text, 4, callLength).append("\n)").append(kFetchCatch).push_back('}');
        return piece;
    }
    case Kind::Plain:
        break;
    }
    return std::nullopt;
}

} // namespace tsr
