#include "base/MimeType.h"

#include "base/Owned.h"

#include <gio/gio.h>
#include <memory>

namespace tsr::mime {

namespace {

// The last component of a path, after dropping a query ("?…") and trailing slashes.
std::string_view fileName(std::string_view path)
{
    path = path.substr(0, path.find('?'));
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string lowercaseExtension(std::string_view path)
{
    const std::string name(fileName(path));
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return {};
    std::string extension = name.substr(dot + 1);
    for (auto& c : extension)
        c = static_cast<char>(g_ascii_tolower(c));
    return extension;
}

std::optional<std::string> preferredMimeTypeForPath(std::string_view path)
{
    const std::string name(fileName(path));
    if (name.empty() || lowercaseExtension(name).empty())
        return std::nullopt;
    gboolean uncertain = FALSE;
    GCharPtr type(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
    if (!type)
        return std::nullopt;
    GCharPtr mimeType(g_content_type_get_mime_type(type.get()));
    if (!mimeType)
        return std::nullopt;
    // The database answers a generic byte stream for names it has no rule for.
    if (uncertain && std::string_view(mimeType.get()) == "application/octet-stream")
        return std::nullopt;
    return std::string(mimeType.get());
}

} // namespace tsr::mime
