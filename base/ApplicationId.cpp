/*
 * Splits the identifier at its dots, repairs each element on its own and joins them again; the
 * desktop file id is that same result with a suffix.
 */
#include "base/ApplicationId.h"

#include <vector>

namespace tsr {

namespace {

constexpr std::size_t kMaximumLength = 255;

bool isIdCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

} // namespace

std::string applicationIdForBundleIdentifier(std::string_view bundleIdentifier)
{
    std::vector<std::string> elements(1);
    for (char c : bundleIdentifier) {
        if (c == '.')
            elements.emplace_back();
        else
            elements.back().push_back(isIdCharacter(c) ? c : '_');
    }
    std::string id;
    // Counted before the repairs, so "2048" becomes "org.tessara._2048", and an empty identifier,
    // still one empty element, becomes "org.tessara._".
    if (elements.size() < 2)
        id = "org.tessara.";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        std::string& element = elements[i];
        if (element.empty() || (element[0] >= '0' && element[0] <= '9'))
            element.insert(element.begin(), '_');
        if (i > 0)
            id.push_back('.');
        id += element;
    }
    if (id.size() > kMaximumLength) {
        id.resize(kMaximumLength);
        // The cut can land just after a separator. The first element is never empty by now, so the
        // loop stops before id runs out.
        while (id.back() == '.')
            id.pop_back();
    }
    return id;
}

std::string desktopFileIdForBundleIdentifier(std::string_view bundleIdentifier)
{
    return applicationIdForBundleIdentifier(bundleIdentifier) + ".desktop";
}

} // namespace tsr
