/*
 * Builds the values of the two default request fields from the process environment, the bundle's
 * info strings and uname. Language data goes from locale variables through tag conversion and
 * duplicate removal into a weighted list, while the user agent is assembled as one string and then
 * reduced to ASCII. Nothing is cached, so each call reads the environment again. The display scale
 * is not looked up on the way: the caller passes it in, and environmentDisplayScale() offers a
 * value for it.
 */
#include "plugins/http/HttpDefaultHeaders.h"

#include "base/Bundle.h"
#include "base/Owned.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <glib.h>
#include <sys/utsname.h>

namespace tsr::httpdefaults {

namespace {

// "de_AT.UTF-8@euro" -> "de-AT"; nothing for the C and POSIX locales.
std::string languageTag(std::string locale)
{
    if (const auto cut = locale.find_first_of(".@"); cut != std::string::npos)
        locale.erase(cut);
    // Tested after the cut, so that "C.UTF-8" counts as the C locale too.
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return {};
    for (char& c : locale) {
        if (c == '_')
            c = '-';
    }
    return locale;
}

std::string asciiOnly(const std::string& text)
{
    bool ascii = true;
    for (unsigned char c : text)
        ascii = ascii && c < 0x80;
    if (ascii)
        return text;
    std::string out;
    const char* cursor = text.c_str();
    const char* end = cursor + text.size();
    // g_utf8_next_char needs valid UTF-8, so malformed text never reaches the loop below; it just
    // loses its bytes from 0x80 up.
    if (!g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) {
        for (unsigned char c : text) {
            if (c < 0x80)
                out.push_back(static_cast<char>(c));
        }
        return out;
    }
    // One character at a time, so a character without a Latin form drops out instead of
    // leaving a "?" behind.
    while (cursor < end) {
        const char* next = g_utf8_next_char(cursor);
        const std::string character(cursor, next);
        // ASCII is copied without conversion, which keeps a genuine "?" apart from the "?" that
        // g_str_to_ascii returns for a character it cannot convert.
        if (static_cast<unsigned char>(character[0]) < 0x80) {
            out += character;
        } else if (GCharPtr latin { g_str_to_ascii(character.c_str(), "C") }) {
            if (std::string_view(latin.get()) != "?")
                out += latin.get();
        }
        cursor = next;
    }
    return out;
}

} // namespace

std::string acceptLanguage(const std::vector<std::string>& preferredLanguages)
{
    std::string header;
    int tenths = 10;
    for (const auto& language : preferredLanguages) {
        if (!header.empty())
            header += ", ";
        char q[16];
        std::snprintf(q, sizeof q, "%0.1g", tenths / 10.0);
        header += language + ";q=" + q;
        // Tested after the append, so the language with q=0.5 is still listed: at most six
        // entries, from 10 tenths down to 5.
        if (tenths <= 5)
            break;
        --tenths;
    }
    return header;
}

std::vector<std::string> preferredLanguages()
{
    std::vector<std::string> languages;
    auto add = [&](const std::string& tag) {
        if (!tag.empty() && std::find(languages.begin(), languages.end(), tag) == languages.end())
            languages.push_back(tag);
    };
    const char* locale = nullptr;
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(name);
        // A variable set to an empty string counts as unset, and the search moves on to the next
        // name.
        if (value && *value) {
            locale = value;
            break;
        }
    }
    // LANGUAGE lists fallbacks in order, but only counts when a real locale is in use.
    const std::string primary = locale ? languageTag(locale) : std::string();
    if (const char* list = std::getenv("LANGUAGE"); list && *list && !primary.empty()) {
        std::string item;
        for (const char* p = list;; ++p) {
            // The terminating NUL also ends an item, so the last one is added before the loop
            // stops. Empty items, as in "de::en", are dropped by add().
            if (*p == ':' || *p == '\0') {
                add(languageTag(item));
                item.clear();
                if (!*p)
                    break;
            } else {
                item.push_back(*p);
            }
        }
    }
    // Comes after the LANGUAGE entries, which therefore rank higher: LANG=de_AT.UTF-8 with
    // LANGUAGE=de:en gives de, en, de-AT.
    add(primary);
    if (languages.empty())
        languages.push_back("en");
    return languages;
}

std::string userAgent(const std::string& applicationName, const std::string& version, const std::string& machine,
    const std::string& systemName, const std::string& systemVersion, double scale)
{
    char scaleText[32];
    std::snprintf(scaleText, sizeof scaleText, "%0.2f", scale);
    return asciiOnly(applicationName + "/" + version + " (" + machine + "; " + systemName + " " + systemVersion + "; Scale/"
        + scaleText + ")");
}

std::string userAgentForBundle(const Bundle& bundle, double scale)
{
    std::string name = bundle.infoString("CFBundleExecutable").value_or("");
    if (name.empty())
        name = bundle.identifier();
    std::string version = bundle.infoString("CFBundleShortVersionString").value_or("");
    if (version.empty())
        version = bundle.infoString("CFBundleVersion").value_or("");
    // Zeroed first, so the fields are empty strings if uname fails.
    struct utsname system {};
    uname(&system);
    return userAgent(name, version, system.machine, system.sysname, system.release, scale);
}

HttpHeaders defaultHeadersForBundle(const Bundle& bundle, double scale)
{
    HttpHeaders headers;
    headers.set("Accept-Language", acceptLanguage(preferredLanguages()));
    headers.set("User-Agent", userAgentForBundle(bundle, scale));
    return headers;
}

double environmentDisplayScale()
{
    if (const char* scale = std::getenv("GDK_SCALE")) {
        const double value = std::atof(scale);
        // atof gives 0 for text that is not a number, so such a value falls through to 1, as zero
        // and negative scales do.
        if (value > 0)
            return value;
    }
    return 1.0;
}

} // namespace tsr::httpdefaults
