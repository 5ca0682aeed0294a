/*
 * Splits a URL once, at construction, into a file-system name and a path inside that file system,
 * and can join the two again as text. URLs of other schemes or hosts leave both parts unset, which
 * is how callers recognise a URL that addresses no file system.
 */
#include "plugins/file/TSRFilesystemURL.h"

namespace tsr {

TSRFilesystemURL::TSRFilesystemURL(const Url& url)
    : m_url(url)
{
    parse(url);
}

TSRFilesystemURL::TSRFilesystemURL(std::string_view text)
{
    if (auto url = Url::parse(text)) {
        m_url = *url;
        parse(*url);
    }
}

void TSRFilesystemURL::parse(const Url& url)
{
    if (!url.isValid())
        return;
    if (url.scheme() == kTSRFilesystemURLPrefix && url.hasHost() && url.host() == "localhost") {
        std::string path = url.path();
        // The slash goes before the query is added, so a query ending in "/" stays whole.
        // "/persistent/dir/" becomes the name "persistent" and the full path "/dir"; "/persistent"
        // alone gives an empty full path, the root.
        if (path.size() > 1 && path.back() == '/')
            path.pop_back();
        if (auto query = url.query()) {
            path.push_back('?');
            path.append(*query);
        }
        const auto second = path.size() > 1 ? path.find('/', 1) : std::string::npos;
        if (!path.empty() && path.front() == '/') {
            std::string name = path.substr(1, second == std::string::npos ? std::string::npos : second - 1);
            if (!name.empty())
                m_fileSystemName = std::move(name);
        }
        m_fullPath = second == std::string::npos ? std::string() : path.substr(second);
        return;
    }
    if (url.scheme() == kTSRAssetsLibraryScheme) {
        m_fileSystemName = kTSRAssetsLibraryScheme;
        const std::string& text = url.absoluteString();
        constexpr std::size_t prefixLength = std::char_traits<char>::length(kTSRAssetsLibraryScheme) + 2;
        m_fullPath = text.size() > prefixLength ? text.substr(prefixLength) : std::string();
    }
}

std::string TSRFilesystemURL::absoluteURL() const
{
    std::string text = "tsrfile://localhost/";
    text.append(m_fileSystemName.value_or(std::string()));
    text.append(m_fullPath.value_or(std::string()));
    return text;
}

} // namespace tsr
