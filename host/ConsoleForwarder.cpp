#include "host/ConsoleForwarder.h"

#include "base/JsonHelpers.h"

namespace tsr {

PlatformUserScript ConsoleForwarder::userScript()
{
    // Arguments are joined with blanks like the browser's own console; objects are written
    // as JSON when they can be. The page's own console keeps working.
    static const char* source = R"JS((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.tessaraConsole;
  if (!handler || !window.console || window.console.__tessaraForwarded) {
    return;
  }
  function text(value) {
    if (typeof value === 'string') {
      return value;
    }
    if (value instanceof Error) {
      return String(value);
    }
    try {
      var json = JSON.stringify(value);
      if (json !== undefined) {
        return json;
      }
    } catch (e) {
    }
    return String(value);
  }
  ['log', 'info', 'warn', 'error'].forEach(function (level) {
    var original = console[level];
    console[level] = function () {
      try {
        handler.postMessage(Array.prototype.map.call(arguments, text).join(' '));
      } catch (e) {
      }
      if (typeof original === 'function') {
        return original.apply(console, arguments);
      }
    };
  });
  console.__tessaraForwarded = true;
})();)JS";
    return PlatformUserScript { source, true, true };
}

std::string ConsoleForwarder::formatLine(const Value& body)
{
    std::string message;
    if (body.is_string())
        message = body.get<std::string>();
    else
        message = writeCompact(body).value_or("");
    std::string line = "console: ";
    line.reserve(line.size() + message.size());
    for (std::size_t i = 0; i < message.size(); ++i) {
        char c = message[i];
        if (c == '\r') {
            if (i + 1 < message.size() && message[i + 1] == '\n')
                ++i;
            line += "\\n";
        } else if (c == '\n') {
            line += "\\n";
        } else {
            line += c;
        }
    }
    return line;
}

void ConsoleForwarder::write(const Value& body, std::FILE* stream)
{
    const std::string line = formatLine(body) + "\n";
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

} // namespace tsr
