/*
 * Turns the options object given to the plugin into a checked SafariShowOptions. Only the URL can
 * make read() fail; other options that are missing or of the wrong type fall back to a default.
 * The URL checks run from the emptiest input to the most specific, and their order decides which
 * error the caller sees.
 */
#include "plugins/safariview/SafariShowOptions.h"

#include "base/Text.h"

namespace tsr {

namespace {

// What compares equal to true: the boolean itself, or the number 1.
bool equalsTrue(const Value& options, const char* key)
{
    const auto found = options.find(key);
    if (found == options.end())
        return false;
    // The text "true" and the number 2 both count as false.
    if (found->is_boolean())
        return found->get<bool>();
    return found->is_number() && found->get<double>() == 1.0;
}

std::optional<std::string> textOption(const Value& options, const char* key)
{
    const auto found = options.find(key);
    if (found == options.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

SafariTransition transitionFrom(const std::optional<std::string>& name)
{
    // An absent option equals none of these names, so it gets the default like an unknown name
    // does.
    if (name == "curl")
        return SafariTransition::PartialCurl;
    if (name == "fade")
        return SafariTransition::CrossDissolve;
    if (name == "flip")
        return SafariTransition::FlipHorizontal;
    return SafariTransition::CoverVertical;
}

} // namespace

Result<SafariShowOptions> SafariShowOptions::read(const Value& given)
{
    static const Value none = Value::object();
    // Arguments that are no object are read as an empty one and end in the empty url error.
    const Value& options = given.is_object() ? given : none;
    const auto urlText = textOption(options, "url");
    if (!urlText || urlText->empty())
        return Error::withMessage("url can't be empty");
    // The sheet shows web pages only: anything but http and https (also a scheme that
    // merely begins with "http") is refused before a sheet is made.
    const auto url = Url::parse(*urlText);
    const std::string scheme = url ? toLower(url->scheme()) : std::string();
    if (!toLower(*urlText).starts_with("http") || (!scheme.empty() && scheme != "http" && scheme != "https"))
        return Error::withMessage("url must start with http or https");
    if (!url || url->host().empty())
        return Error::withMessage("bad url");

    SafariShowOptions result;
    result.url = *url;
    result.hidden = equalsTrue(options, "hidden");
    result.animated = equalsTrue(options, "animated");
    result.transition = transitionFrom(textOption(options, "transition"));
    result.enterReaderModeIfAvailable = equalsTrue(options, "enterReaderModeIfAvailable");

    auto tint = textOption(options, "tintColor");
    auto control = textOption(options, "controlTintColor");
    const auto bar = textOption(options, "barColor");
    // controlTintColor is used whenever it is given. A lone tintColor takes its place, but not
    // when barColor is given too.
    if (!bar && !control)
        control = tint;
    else if (!tint)
        tint = control;
    if (tint && control)
        result.controlTintColor = control;
    result.barColor = bar;
    return result;
}

} // namespace tsr
