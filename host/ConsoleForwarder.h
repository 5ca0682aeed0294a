#pragma once

#include "base/Value.h"
#include "platform/PlatformWebView.h"

#include <cstdio>
#include <string>

namespace tsr {

// Writes the page's console messages (log, info, warn, error) to standard output, one line
// each as "console: <text>", so a person or a test driving the program sees what the page
// says. A script injected at document start wraps the console functions and posts each
// message to its own handler, apart from the bridge's.
class ConsoleForwarder {
public:
    static constexpr const char* kHandlerName = "tessaraConsole";

    static PlatformUserScript userScript();
    // The text of a posted message: a string, or the one string of an array (the form the
    // user script posts), as it is; any other value as JSON.
    static std::string messageText(const Value& body);
    // The output line for a posted message (without the line break). Line breaks inside the message
    // are written as the two characters "\n" and other control characters escaped (see
    // escapedForLog), so every message stays one line and none can pass for another.
    static std::string formatLine(const Value& body);
    // Writes the line and flushes at once.
    static void write(const Value& body, std::FILE* stream = stdout);
};

} // namespace tsr
