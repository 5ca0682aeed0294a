#pragma once

#include "plugins/http/HttpHeaders.h"

#include <string>
#include <vector>

namespace tsr {

class Bundle;

// The header fields every request carries unless the page sets its own: "Accept-Language"
// from the user's preferred languages and "User-Agent" naming the application, the machine,
// the operating system and the display scale.
namespace httpdefaults {

// "en-GB;q=1, en;q=0.9, ...": q falls by a tenth per language and the list ends with the
// language whose q is 0.5 or less.
std::string acceptLanguage(const std::vector<std::string>& preferredLanguages);

// The user's languages from LANGUAGE, LC_ALL, LC_MESSAGES and LANG, as language tags
// ("de_AT.UTF-8" becomes "de-AT"); "en" when none is set.
std::vector<std::string> preferredLanguages();

// "<name>/<version> (<machine>; <system> <system version>; Scale/<scale with two decimals>)";
// text outside ASCII is transliterated, and what cannot be is dropped.
std::string userAgent(const std::string& applicationName, const std::string& version, const std::string& machine,
    const std::string& systemName, const std::string& systemVersion, double scale);

// The user agent of the running application: the bundle's executable name (or identifier),
// its short version (or bundle version), uname's machine, system name and release, and the
// display scale.
std::string userAgentForBundle(const Bundle& bundle, double scale);

// Both fields for the bundle.
HttpHeaders defaultHeadersForBundle(const Bundle& bundle, double scale);

// The scale when nothing asks the display: the GDK_SCALE variable, or 1.
double environmentDisplayScale();

} // namespace httpdefaults

} // namespace tsr
