/*
 * Builds the JavaScript text that announces keyboard changes to the page, writing the height as a
 * plain number literal.
 */
#include "plugins/keyboard/KeyboardEventScripts.h"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace tsr::keyboard {

std::string formatHeight(double height)
{
    // std::to_chars would write inf or nan here, and the page could not use either as a height.
    if (!std::isfinite(height))
        return "0";
    char buffer[64];
    // Fixed notation for every height a screen can have; the shortest form that reads back.
    const auto format = std::fabs(height) < 1e15 ? std::chars_format::fixed : std::chars_format::general;
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, height, format);
    std::string text(buffer, written.ptr);
    // Negative zero is written as "-0", so it is turned into a plain zero.
    return text == "-0" ? "0" : text;
}

std::vector<std::string> showScripts(double height)
{
    const std::string number = formatHeight(height);
    // fmt::format turns doubled braces into single ones: 291.5 gives { 'keyboardHeight': 291.5 }.
    return {
        fmt::format("tessara.plugins.Keyboard.isVisible = true; tessara.fireWindowEvent('native.keyboardshow', "
                    "{{ 'keyboardHeight': {} }}); ",
            number),
        fmt::format("tessara.fireWindowEvent('native.showkeyboard', {{ 'keyboardHeight': {} }}); ", number),
    };
}

std::vector<std::string> hideScripts()
{
    return {
        "tessara.plugins.Keyboard.isVisible = false; tessara.fireWindowEvent('native.keyboardhide'); ",
        "tessara.fireWindowEvent('native.hidekeyboard'); ",
    };
}

} // namespace tsr::keyboard
