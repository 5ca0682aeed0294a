#pragma once

#include "base/Url.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tsr {

// The user's photo library on this desktop: the pictures directory (XDG_PICTURES_DIR) and
// everything below it. An asset is a file in it, named by an assets-library URL whose "id"
// is the file's path relative to the library, so the URL stays the same for as long as the
// file does:
//     assets-library://asset/asset.JPG?id=Holidays%2Fbeach.jpg&ext=JPG
// The library is only ever read.
class PhotoLibrary {
public:
    struct Asset {
        std::string url;
        std::filesystem::path path;
        std::string mimeType;
        std::uint64_t size = 0;
        double modifiedMilliseconds = 0;
    };

    enum class Status { Found, NotFound, Unreadable };
    struct Lookup {
        Status status = Status::NotFound;
        std::filesystem::path path;
        // Why the library could not be read (Unreadable only).
        std::string error;
    };

    explicit PhotoLibrary(std::filesystem::path root);
    // The library of the user running the application.
    static PhotoLibrary user();
    // $XDG_PICTURES_DIR when set, else the pictures directory of the user's XDG user
    // directories, else ~/Pictures.
    static std::filesystem::path userPicturesDirectory();

    const std::filesystem::path& root() const { return m_root; }

    // The asset URL of a file inside the library; nothing for a path outside it.
    std::optional<std::string> assetURLForPath(const std::filesystem::path& file) const;
    // Finds the file an asset URL names. A library that does not exist or cannot be read
    // answers Unreadable, as does a file in it that cannot be opened; a URL that names no
    // file in the library answers NotFound.
    Lookup lookUp(const Url& assetURL) const;
    // Every picture and video in the library, newest first.
    std::vector<Asset> assets() const;

private:
    std::filesystem::path m_root;
};

} // namespace tsr
