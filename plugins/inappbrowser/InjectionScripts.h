#pragma once

#include <optional>
#include <string>

namespace tsr::inappbrowser {

// The handler the browsed page posts to: its own messages and the answers of injections.
inline constexpr const char* kMessageHandlerName = "tessara_iab";

enum class InjectionKind { ScriptCode, ScriptFile, StyleCode, StyleFile };

// Defines window._tsrMessageHandler(id, d) in the page once; injections answer through it.
std::string messageHandlerDefinitionScript();

// The script that injects the source (script text, script URL, CSS text or stylesheet URL)
// into the page. With a callback id the page answers it through _tsrMessageHandler: with
// the script's last value in an array, or once the element has loaded. The source and the
// id are written as JSON string literals, so neither can end its literal early. Nothing
// when either is not valid UTF-8. Script code without a callback id is the source itself.
std::optional<std::string> injectionScript(
    InjectionKind kind, const std::string& source, const std::optional<std::string>& callbackId);

} // namespace tsr::inappbrowser
