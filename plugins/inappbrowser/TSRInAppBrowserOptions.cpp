/*
 * Turns an option string into a settings struct that starts from its defaults. parseOptions cuts
 * the string into pieces, looks each lower-cased key up in a table of setters, and hands the
 * setter the value as classify reads it. The setter then decides what a number, a flag or a text
 * means for its field. Nothing here reports an error: pieces that do not fit are passed over.
 */
#include "plugins/inappbrowser/TSRInAppBrowserOptions.h"

#include "base/Text.h"

#include <cstdlib>
#include <functional>
#include <unordered_map>
#include <vector>

namespace tsr {

namespace {

// How a value of the option string reads.
struct OptionValue {
    enum class Kind { Number, Flag, Text } kind = Kind::Text;
    double number = 0;
    bool flag = false;
    std::string text;
};

// A decimal number with an optional sign, digits and at most one decimal point (no
// exponent, no grouping): what a decimal number parser accepting fractions reads whole.
bool isDecimalNumber(std::string_view text)
{
    std::size_t index = 0;
    if (index < text.size() && (text[index] == '-' || text[index] == '+'))
        ++index;
    // Requires at least one digit, so "", "-" and "." are not numbers, while "-.5" and "5." are.
    bool digits = false;
    bool point = false;
    for (; index < text.size(); ++index) {
        const char c = text[index];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

// The written text is kept whatever the kind, so text options can use it: "12" is the number 12
// and still the text "12". "YES" is a flag, "1e3" is plain text.
OptionValue classify(const std::string& written)
{
    const std::string lower = toLower(written);
    OptionValue value;
    value.text = written;
    if (isDecimalNumber(lower)) {
        value.kind = OptionValue::Kind::Number;
        value.number = std::strtod(lower.c_str(), nullptr);
    } else if (lower == "yes" || lower == "no") {
        value.kind = OptionValue::Kind::Flag;
        value.flag = lower == "yes";
    }
    return value;
}

// Yields one piece more than there are separators: "a,,b" gives "a", "" and "b", and empty text
// gives one empty piece. The pieces are views into the text, so they must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return pieces;
        start = end + 1;
    }
}

using Setter = std::function<void(TSRInAppBrowserOptions&, const OptionValue&)>;

// "0" clears the field and "-1" sets it. A text value matches neither branch and leaves the field
// as it was.
Setter flag(bool TSRInAppBrowserOptions::*field)
{
    return [field](TSRInAppBrowserOptions& options, const OptionValue& value) {
        if (value.kind == OptionValue::Kind::Number)
            options.*field = value.number != 0;
        else if (value.kind == OptionValue::Kind::Flag)
            options.*field = value.flag;
    };
}

Setter text(std::optional<std::string> TSRInAppBrowserOptions::*field)
{
    return [field](TSRInAppBrowserOptions& options, const OptionValue& value) { options.*field = value.text; };
}

// Keys must be in lower case, because parseOptions lowers the key before the lookup. A new option
// needs an entry here as well as its field.
const std::unordered_map<std::string, Setter>& setters()
{
    using O = TSRInAppBrowserOptions;
    static const std::unordered_map<std::string, Setter> table = {
        { "location", flag(&O::location) },
        { "toolbar", flag(&O::toolbar) },
        { "closebuttoncaption", text(&O::closebuttoncaption) },
        { "closebuttoncolor", text(&O::closebuttoncolor) },
        { "lefttoright", flag(&O::lefttoright) },
        { "toolbarposition", [](O& options, const OptionValue& value) { options.toolbarposition = value.text; } },
        { "toolbarcolor", text(&O::toolbarcolor) },
        { "toolbartranslucent", flag(&O::toolbartranslucent) },
        { "hidenavigationbuttons", flag(&O::hidenavigationbuttons) },
        { "navigationbuttoncolor", text(&O::navigationbuttoncolor) },
        { "cleardata", flag(&O::cleardata) },
        { "clearcache", flag(&O::clearcache) },
        { "clearsessioncache", flag(&O::clearsessioncache) },
        { "hidespinner", flag(&O::hidespinner) },
        { "presentationstyle", text(&O::presentationstyle) },
        { "transitionstyle", text(&O::transitionstyle) },
        { "enableviewportscale", flag(&O::enableviewportscale) },
        { "mediaplaybackrequiresuseraction", flag(&O::mediaplaybackrequiresuseraction) },
        { "allowinlinemediaplayback", flag(&O::allowinlinemediaplayback) },
        { "hidden", flag(&O::hidden) },
        { "disallowoverscroll", flag(&O::disallowoverscroll) },
        { "beforeload",
            [](O& options, const OptionValue& value) {
                // A number counts as text here: "beforeload=1" stores "1", whereas
                // "beforeload=YES" stores true, which gateMode turns into "yes".
                if (value.kind == OptionValue::Kind::Flag)
                    options.beforeload = value.flag;
                else
                    options.beforeload = value.text;
            } },
    };
    return table;
}

} // namespace

TSRInAppBrowserOptions TSRInAppBrowserOptions::parseOptions(std::string_view text)
{
    TSRInAppBrowserOptions options;
    for (const auto piece : split(text, ',')) {
        const auto parts = split(piece, '=');
        // "a=b=c" makes three parts and "a" only one; both are skipped. "a=" makes two, the second
        // empty, and is kept.
        if (parts.size() != 2)
            continue;
        const auto setter = setters().find(toLower(parts[0]));
        if (setter == setters().end())
            continue;
        // Pieces apply from left to right, so of "hidden=yes,hidden=no" the last one wins.
        setter->second(options, classify(std::string(parts[1])));
    }
    return options;
}

std::string TSRInAppBrowserOptions::gateMode() const
{
    if (const auto* written = std::get_if<std::string>(&beforeload))
        return *written;
    return std::get<bool>(beforeload) ? "yes" : "";
}

} // namespace tsr
