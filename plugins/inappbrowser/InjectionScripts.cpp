/*
 * Builds the JavaScript text for a browsed page and runs none of it. The source and the callback
 * id pass through jsonStringLiteral before they are formatted into a script; script code without a
 * callback id is returned as it came.
 */
#include "plugins/inappbrowser/InjectionScripts.h"

#include "base/JsonHelpers.h"
#include "base/Text.h"
#include "base/Value.h"

#include <fmt/format.h>

namespace tsr::inappbrowser {

namespace {

std::optional<std::string> jsonStringLiteral(const std::string& text)
{
    if (!text::isValidUtf8(text))
        return std::nullopt;
    return writeCompact(Value(text));
}

} // namespace

std::string messageHandlerDefinitionScript()
{
    // In fmt a doubled brace stands for one brace, so the handler name fills the only placeholder.
    return fmt::format("(function(w){{if(!w._tsrMessageHandler) {{w._tsrMessageHandler = function(id,d){{"
                       "w.webkit.messageHandlers.{}.postMessage({{d:d, id:id}});}}}}}})(window)",
        kMessageHandlerName);
}

std::optional<std::string> injectionScript(
    InjectionKind kind, const std::string& source, const std::optional<std::string>& callbackId)
{
    if (kind == InjectionKind::ScriptCode && !callbackId)
        return source;
    const auto literal = jsonStringLiteral(source);
    if (!literal)
        return std::nullopt;
    std::string onload;
    if (callbackId) {
        const auto id = jsonStringLiteral(*callbackId);
        if (!id)
            return std::nullopt;
        // The array gives JSON.stringify something to write even when the code yields undefined.
        // Source "1+1" with id "cb1" becomes
        // _tsrMessageHandler("cb1",JSON.stringify([eval("1+1")])); and answers "[2]"; undefined
        // answers "[null]".
        if (kind == InjectionKind::ScriptCode)
            return fmt::format("_tsrMessageHandler({},JSON.stringify([eval({})]));", *id, *literal);
        onload = fmt::format(" c.onload = function() {{ _tsrMessageHandler({}); }};", *id);
    }
    switch (kind) {
    case InjectionKind::ScriptFile:
        return fmt::format("(function(d) {{ var c = d.createElement('script'); c.src = {};{} d.body.appendChild(c); }})(document)",
            *literal, onload);
    case InjectionKind::StyleCode:
        return fmt::format(
            "(function(d) {{ var c = d.createElement('style'); c.innerHTML = {};{} d.body.appendChild(c); }})(document)",
            *literal, onload);
    case InjectionKind::StyleFile:
        return fmt::format("(function(d) {{ var c = d.createElement('link'); c.rel='stylesheet'; c.type='text/css'; "
                           "c.href = {};{} d.body.appendChild(c); }})(document)",
            *literal, onload);
    // Script code has returned by now: without an id at the top, with one inside the callback
    // branch.
    case InjectionKind::ScriptCode:
        break;
    }
    return std::nullopt;
}

} // namespace tsr::inappbrowser
