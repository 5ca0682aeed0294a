/*
 * Finds the charset by walking the Content-Type parameters from left to right and stopping at the
 * first one named charset.
 */
#include "plugins/http/HttpURLResponse.h"

#include "base/Text.h"

namespace tsr {

std::optional<std::string> HttpURLResponse::textEncodingName() const
{
    const auto contentType = headers.value("Content-Type");
    if (!contentType)
        return std::nullopt;
    std::string_view rest(*contentType);
    // Parameters follow the media type, each introduced by ";".
    auto semicolon = rest.find(';');
    while (semicolon != std::string_view::npos) {
        rest.remove_prefix(semicolon + 1);
        // Moved on before the checks below, so their continue statements advance the loop. For
        // `text/html; a=b; charset="utf-8"` the first round skips `a=b`, the second unquotes and
        // returns `utf-8`.
        semicolon = rest.find(';');
        const std::string_view parameter = trimmed(rest.substr(0, semicolon));
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos)
            continue;
        if (!HttpHeaders::namesEqual(trimmed(parameter.substr(0, equals)), "charset"))
            continue;
        std::string_view value = trimmed(parameter.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // An empty charset, quoted or not, ends the search as if none were given; later parameters
        // are not looked at.
        if (value.empty())
            return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}

} // namespace tsr
