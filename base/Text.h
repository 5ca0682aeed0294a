#pragma once

#include <string_view>

namespace tsr {

// Blanks and tabs: what HTTP allows around header values.
inline constexpr std::string_view kBlanksAndTabs = " \t";
// Blanks, tabs and line ends: what XML and header lines carry around their text.
inline constexpr std::string_view kWhitespace = " \t\r\n";

// The text without the given characters at either end.
constexpr std::string_view trimmed(std::string_view text, std::string_view characters = kBlanksAndTabs)
{
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

} // namespace tsr
