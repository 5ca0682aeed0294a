/*
 * Cuts, joins and resolves slash-separated paths as plain text. The functions trim slashes on
 * string views and copy into a string for the result. climbsAboveRoot is normalize in its strict
 * mode, with a missing result read as a climb.
 */
#include "plugins/file/FilePath.h"

#include <vector>

namespace tsr::filepath {

std::string stripQuery(std::string_view path)
{
    const auto question = path.find('?');
    return std::string(question == std::string_view::npos ? path : path.substr(0, question));
}

std::string lastComponent(std::string_view path)
{
    if (path.empty())
        return {};
    // Stopping at one character keeps "/" from being trimmed to nothing.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/")
        return "/";
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string appendComponent(std::string_view base, std::string_view component)
{
    while (!component.empty() && component.front() == '/')
        component.remove_prefix(1);
    while (base.size() > 1 && base.back() == '/')
        base.remove_suffix(1);
    if (base.empty())
        return std::string(component);
    std::string joined(base);
    // A base of "/" still ends in a slash here, so "/" and "a" give "/a" and not "//a".
    if (joined.back() != '/')
        joined.push_back('/');
    joined.append(component);
    return joined;
}

std::string deleteLastComponent(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

std::optional<std::string> normalize(std::string_view path, bool allowClimb)
{
    const bool absolute = !path.empty() && path.front() == '/';
    // A stack of views into path: "/a/../b" pushes a, pops it at "..", pushes b and gives "/b".
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const auto component = path.substr(start, end - start);
        if (component == "..") {
            if (!kept.empty())
                kept.pop_back();
            else if (!allowClimb)
                return std::nullopt;
        } else if (!component.empty()) {
            kept.push_back(component);
        }
        start = end + 1;
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            result.push_back('/');
        result.append(kept[i]);
    }
    return result;
}

bool climbsAboveRoot(std::string_view path) { return !normalize(path, false).has_value(); }

bool isInside(std::string_view path, std::string_view root)
{
    // The general test below would look for a second slash after "/" and refuse "/a".
    if (root == "/")
        return !path.empty() && path.front() == '/';
    if (!path.starts_with(root))
        return false;
    // The length is compared first so that the index stays in range. The root must come without a
    // trailing slash, or the character looked at would be the first of a name.
    return path.size() == root.size() || path[root.size()] == '/';
}

} // namespace tsr::filepath
