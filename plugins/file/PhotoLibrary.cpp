/*
 * Translates between files below a pictures directory and asset URLs, and lists the media files
 * found there. assetURLForPath resolves links and puts the path relative to the root into the "id"
 * query value; lookUp decodes that value, resolves it against the root and checks that the result
 * is still inside. assets walks the tree and names each file through assetURLForPath, so its URLs
 * can be given back to lookUp. The object holds just the root path and asks the disk anew on each
 * call.
 */
#include "plugins/file/PhotoLibrary.h"

#include "plugins/file/FilePath.h"
#include "base/MimeType.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsr {

namespace fs = std::filesystem;

namespace {

// Everything but the unreserved characters is escaped, so the id survives as one query value.
std::string escapeQueryValue(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            // A byte becomes its two hex digits, high half first: "/" is 0x2F and gives "%2F".
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// Gives the decoded value of the first pair with this key; a pair without "=" is passed over.
// Splitting comes before decoding, so an escaped "&" or "=" inside a value does not end it.
std::optional<std::string> queryValue(const std::optional<std::string>& query, std::string_view key)
{
    if (!query)
        return std::nullopt;
    std::string_view rest = *query;
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const auto equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == key)
            return percentDecode(pair.substr(equals + 1));
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

std::string uppercase(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool isMediaType(const std::string& type) { return type.starts_with("image/") || type.starts_with("video/"); }

} // namespace

PhotoLibrary::PhotoLibrary(fs::path root)
    : m_root(std::move(root))
{
}

PhotoLibrary PhotoLibrary::user() { return PhotoLibrary(userPicturesDirectory()); }

fs::path PhotoLibrary::userPicturesDirectory()
{
    // A variable that is set but empty counts as unset.
    if (const char* configured = std::getenv("XDG_PICTURES_DIR"); configured && *configured)
        return configured;
    if (const char* special = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES))
        return special;
    return fs::path(g_get_home_dir()) / "Pictures";
}

std::optional<std::string> PhotoLibrary::assetURLForPath(const fs::path& file) const
{
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(m_root, ec);
    const fs::path canonical = fs::weakly_canonical(file, ec);
    if (ec || !filepath::isInside(canonical.string(), root.string()) || canonical == root)
        return std::nullopt;
    // Skips the root and the slash after it; the root "/" is itself that slash, so nothing more is
    // skipped.
    const std::string relative = canonical.string().substr(root.string().size() + (root == "/" ? 0 : 1));
    const std::string extension = uppercase(mime::lowercaseExtension(relative));
    std::string url = "assets-library://asset/asset.";
    // A file without an extension is named asset.DAT, while its "ext" value stays empty.
    url += extension.empty() ? "DAT" : extension;
    url += "?id=" + escapeQueryValue(relative) + "&ext=" + extension;
    return url;
}

PhotoLibrary::Lookup PhotoLibrary::lookUp(const Url& assetURL) const
{
    Lookup lookup;
    // Tested before the URL is looked at, so an unreadable library is reported as such even for a
    // URL that names nothing. A directory needs the execute right for files in it to be reached.
    if (::access(m_root.c_str(), R_OK | X_OK) != 0) {
        lookup.status = Status::Unreadable;
        lookup.error = "The photo library " + m_root.string() + " cannot be read: " + std::strerror(errno);
        return lookup;
    }
    if (assetURL.scheme() != "assets-library" || assetURL.host() != "asset")
        return lookup;
    auto id = queryValue(assetURL.query(), "id");
    // An absolute id would replace the root when joined to it, and a zero byte would cut the path
    // short in the C calls below. Ids that climb are refused before the disk is touched.
    if (!id || id->empty() || id->front() == '/' || id->find('\0') != std::string::npos
        || filepath::climbsAboveRoot(*id))
        return lookup;
    std::error_code ec;
    const fs::path root = fs::canonical(m_root, ec);
    if (ec)
        return lookup;
    const fs::path file = fs::canonical(root / *id, ec);
    if (ec) {
        // Only a refused permission is reported as Unreadable; other failures, such as a missing
        // file, keep the NotFound the lookup began with.
        if (ec.value() == EACCES) {
            lookup.status = Status::Unreadable;
            lookup.error = "The photo library refused access to " + *id + ": " + ec.message();
        }
        return lookup;
    }
    // A link inside the library that leads out of it names nothing in the library.
    if (!filepath::isInside(file.string(), root.string()) || !fs::is_regular_file(file, ec))
        return lookup;
    if (::access(file.c_str(), R_OK) != 0) {
        lookup.status = Status::Unreadable;
        lookup.error = "The photo library refused access to " + *id + ": " + std::strerror(errno);
        return lookup;
    }
    lookup.status = Status::Found;
    lookup.path = file;
    return lookup;
}

std::vector<PhotoLibrary::Asset> PhotoLibrary::assets() const
{
    std::vector<Asset> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(m_root, fs::directory_options::skip_permission_denied, ec);
    // An error from the iterator ends the walk, and what was found so far is still returned; a
    // missing root gives an empty list.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError))
            continue;
        auto type = mime::preferredMimeTypeForPath(it->path().string());
        if (!type || !isMediaType(*type))
            continue;
        // Resolves links, so a link to a file outside the library has no URL and is left out. For
        // a link within it the URL names the target, while the path stays that of the link.
        auto url = assetURLForPath(it->path());
        struct stat info {};
        if (!url || ::stat(it->path().c_str(), &info) != 0)
            continue;
        found.push_back({ *url, it->path(), *type, static_cast<std::uint64_t>(info.st_size),
            static_cast<double>(info.st_mtim.tv_sec) * 1000.0 + static_cast<double>(info.st_mtim.tv_nsec) / 1.0e6 });
    }
    // Equal times fall back to the URL, which keeps the order the same from one call to the next.
    std::sort(found.begin(), found.end(), [](const Asset& a, const Asset& b) {
        return a.modifiedMilliseconds != b.modifiedMilliseconds ? a.modifiedMilliseconds > b.modifiedMilliseconds : a.url < b.url;
    });
    return found;
}

} // namespace tsr
