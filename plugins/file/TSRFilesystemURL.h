#pragma once

#include "base/Url.h"

#include <optional>
#include <string>
#include <string_view>

namespace tsr {

inline constexpr const char* kTSRFilesystemURLPrefix = "tsrfile";
inline constexpr const char* kTSRAssetsLibraryScheme = "assets-library";
inline constexpr const char* kTSRAssetsLibraryPrefix = "assets-library://";

// A file-system URL: "tsrfile://localhost/" + file-system name + full path, or a photo
// library URL ("assets-library://..."). Immutable once parsed, so it may be shared between
// threads freely.
class TSRFilesystemURL {
public:
    TSRFilesystemURL() = default;
    explicit TSRFilesystemURL(const Url& url);
    // Text that is not a valid URL gives an invalid `url` and no file-system name.
    explicit TSRFilesystemURL(std::string_view text);

    static TSRFilesystemURL fileSystemURLWithString(std::string_view text) { return TSRFilesystemURL(text); }
    static TSRFilesystemURL fileSystemURLWithURL(const Url& url) { return TSRFilesystemURL(url); }

    // The URL exactly as given.
    const Url& url() const { return m_url; }
    // The file system the URL addresses, or nothing.
    const std::optional<std::string>& fileSystemName() const { return m_fileSystemName; }
    // The path inside that file system, percent-decoded, "" for its root; nothing when the
    // URL addresses no file system.
    const std::optional<std::string>& fullPath() const { return m_fullPath; }
    // "tsrfile://localhost/" + name + full path, without adding any percent-escapes.
    std::string absoluteURL() const;

private:
    void parse(const Url& url);

    Url m_url;
    std::optional<std::string> m_fileSystemName;
    std::optional<std::string> m_fullPath;
};

} // namespace tsr
