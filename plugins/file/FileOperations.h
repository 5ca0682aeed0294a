#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tsr {

// File changes that never leave a half-written file where a good one was, even when the
// disk fills up: new contents go to a hidden temporary file beside the target that is
// renamed over it only once complete, and writes into the middle of a file first reserve
// the space they need. Every operation answers 0 or the errno of the first failure; on
// failure the temporary files are gone and the target is as it was.
class FileOperations {
public:
    // Creates or replaces the regular file at `path` with the bytes. A replaced file keeps
    // its permission bits.
    static int replaceContents(const std::string& path, const std::uint8_t* data, std::size_t size);

    // Leaves the existing file at `path` holding its first `position` bytes (extended with
    // zero bytes when shorter), then the data. The space for the data is reserved before
    // the first byte changes, so a full disk refuses the write and leaves the file alone;
    // on file systems that cannot reserve space the new contents are built in a copy that
    // replaces the file.
    static int writeAt(const std::string& path, const std::uint8_t* data, std::size_t size, std::uint64_t position);

    // Copies a file or a whole directory tree to `destination`. With `replace` false an
    // item that appears at `destination` meanwhile is not overwritten (EEXIST).
    static int copyItem(const std::string& source, const std::string& destination, bool replace);

    // Renames `source` to `destination`; across devices, copies (as copyItem) and then
    // removes the source.
    static int moveItem(const std::string& source, const std::string& destination);

    // A name for a temporary sibling of `path`: same directory, hidden, random suffix.
    static std::string temporarySibling(const std::string& path);
};

} // namespace tsr
