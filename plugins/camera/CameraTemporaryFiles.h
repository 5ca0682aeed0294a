#pragma once

#include "base/Result.h"

#include <filesystem>
#include <functional>
#include <string_view>

namespace tsr {

// The camera's results in the application's private temporary directory: files named
// "tsr_photo_<Unix seconds>.<extension>", with "_<n>" added when a file of that name is
// already there (two pictures in one second), readable by the user only. A file is written
// beside its name and moved onto it, so a name never shows half a file.
class CameraTemporaryFiles {
public:
    static constexpr std::string_view kPrefix = "tsr_photo_";

    enum class Access {
        // The directory is kept private (0700) and files are readable by the user only.
        OwnerOnly,
        // Files other programs show too (the photo album): 0644, the directory left as it is.
        Shared,
    };

    explicit CameraTemporaryFiles(std::filesystem::path directory, Access access = Access::OwnerOnly);

    const std::filesystem::path& directory() const { return m_directory; }

    // Writes the bytes to a new file; its path, or an error with the reason.
    Result<std::filesystem::path> write(const Bytes& data, std::string_view extension) const;
    // Copies a file into a new one (a picked video).
    Result<std::filesystem::path> copy(const std::filesystem::path& source, std::string_view extension) const;
    // Removes every entry whose name starts with the prefix. False when one could not be
    // removed (each failure is logged as "Failed to delete: <path> (error: <reason>)").
    bool removeAll() const;

private:
    // Reserves a new name (an empty file only the user can read) and returns it.
    Result<std::filesystem::path> reserveName(std::string_view extension) const;
    Result<std::filesystem::path> fill(const std::filesystem::path& reserved, const std::function<Result<void>(int fd)>& writeTo) const;

    std::filesystem::path m_directory;
    Access m_access = Access::OwnerOnly;
};

} // namespace tsr
