#include "host/ConsoleForwarder.h"

#include "base/JsonHelpers.h"
#include "base/Log.h"

namespace tsr {

PlatformUserScript ConsoleForwarder::userScript()
{
    // Arguments are joined with blanks like the browser's own console; objects are written
    // as JSON when they can be. The page's own console keeps working. The text is posted
    // inside an array: the web view hands arrays over as JSON, which keeps a NUL or half of
    // a surrogate pair, where a bare string would end at it.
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
        handler.postMessage([Array.prototype.map.call(arguments, text).join(' ')]);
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

std::string ConsoleForwarder::messageText(const Value& body)
{
    if (body.is_string())
        return body.get<std::string>();
    if (body.is_array() && body.size() == 1 && body[0].is_string())
        return body[0].get<std::string>();
    return writeCompact(body).value_or("");
}

std::string ConsoleForwarder::formatLine(const Value& body)
{
    const std::string message = messageText(body);
    std::string line = "console: ";
    line.reserve(line.size() + message.size());
    // Every line break (LF, CR LF or a lone CR) is written as "\n"; the other control
    // characters are escaped as in the native log.
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (message[i] != '\r')
            continue;
        appendEscapedForLog(line, std::string_view(message).substr(runStart, i - runStart));
        line += "\\n";
        if (i + 1 < message.size() && message[i + 1] == '\n')
            ++i;
        runStart = i + 1;
    }
    appendEscapedForLog(line, std::string_view(message).substr(runStart));
    return line;
}

void ConsoleForwarder::write(const Value& body, std::FILE* stream)
{
    const std::string line = formatLine(body) + "\n";
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

} // namespace tsr
