#include "plugins/http/HttpURLResponse.h"

namespace tsr {

namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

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
        semicolon = rest.find(';');
        const std::string_view parameter = trim(rest.substr(0, semicolon));
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos)
            continue;
        if (!HttpHeaders::namesEqual(trim(parameter.substr(0, equals)), "charset"))
            continue;
        std::string_view value = trim(parameter.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.empty())
            return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}

} // namespace tsr
