#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tsr {

// The settings of one in-app browser `open`, read from the page's option string
// ("location=no,toolbarposition=top,..."). Every field is named after its key in lower case
// and starts with its default.
struct TSRInAppBrowserOptions {
    bool location = true;
    bool toolbar = true;
    std::optional<std::string> closebuttoncaption;
    std::optional<std::string> closebuttoncolor;
    bool lefttoright = false;
    std::string toolbarposition = "bottom";
    std::optional<std::string> toolbarcolor;
    bool toolbartranslucent = true;
    bool hidenavigationbuttons = false;
    std::optional<std::string> navigationbuttoncolor;
    bool cleardata = false;
    bool clearcache = false;
    bool clearsessioncache = false;
    bool hidespinner = false;
    std::optional<std::string> presentationstyle;
    std::optional<std::string> transitionstyle;
    bool enableviewportscale = false;
    bool mediaplaybackrequiresuseraction = false;
    bool allowinlinemediaplayback = false;
    bool hidden = false;
    bool disallowoverscroll = false;
    // The navigation gate as written: text ("get", "post", "yes", or anything else), or a
    // yes/no flag.
    std::variant<std::string, bool> beforeload = std::string();

    // Splits at "," and "=" without trimming; a piece that is not exactly key=value, or
    // whose lower-cased key names no option, is ignored. A value whose lower-case form is a
    // decimal number is a number (a flag is true when it is not zero; text options take the
    // value as written); "yes" and "no" are flags (true only for "yes"; text options take
    // the value as written, except `beforeload`, which keeps the flag); anything else is
    // text, kept in the case it was written in. Text given to a flag option leaves the
    // flag at its default.
    static TSRInAppBrowserOptions parseOptions(std::string_view options);

    bool toolbarAtTop() const { return toolbarposition == "top"; }
    // The gate mode of a session opened with these options: the text as written, "yes" for
    // the flag yes, and empty text (no gate) for the flag no.
    std::string gateMode() const;
};

} // namespace tsr
