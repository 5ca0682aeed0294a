#pragma once

#include "base/RootedDirectory.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tsr {

// File changes that never leave a half-written file where a good one was, even when the
// disk fills up: new contents go to a hidden temporary file beside the target that is
// renamed over it only once complete, and writes into the middle of a file first reserve
// the space they need. A file that is replaced keeps its permission bits and extended
// attributes. Every operation works through the directory of an item found beneath its
// root and answers 0 or the errno of the first failure; on failure the temporary files are
// gone and the target is as it was. Temporary files in progress are noted in the process's
// TemporaryFileRecord, so that those of a process that was killed are removed at the next
// start.
class FileOperations {
public:
    // Creates or replaces the regular file with the bytes.
    static int replaceContents(const RootedItem& item, const std::uint8_t* data, std::size_t size);

    // Leaves the existing file holding its first `position` bytes (extended with zero bytes
    // when shorter), then the data. The space for the data is reserved before the first
    // byte changes, so a full disk refuses the write and leaves the file alone; on file
    // systems that cannot reserve space the new contents are built in a copy that replaces
    // the file.
    static int writeAt(const RootedItem& item, const std::uint8_t* data, std::size_t size, std::uint64_t position);

    // Copies a file, a link (as a link) or a whole directory tree to `destination`, keeping
    // permission bits and extended attributes. With `replace` false an item that appears at
    // `destination` meanwhile is not overwritten (EEXIST).
    static int copyItem(const RootedItem& source, const RootedItem& destination, bool replace);

    // Renames `source` to `destination`; across devices, copies (as copyItem) and then
    // removes the source.
    static int moveItem(const RootedItem& source, const RootedItem& destination);

    // Removes the item, a directory with everything in it. Links are removed, never followed.
    static int removeItem(const RootedItem& item);

    // Copies the extended attributes of the item to the open file or directory `to`. Those
    // the file system or the user's rights do not allow on the new item are left out.
    static void copyExtendedAttributes(const RootedItem& from, int to);

    // Gives the regular file `to` the permission bits and extended attributes of the regular
    // file `from`, before it takes its place.
    static int keepAttributes(const RootedItem& from, const RootedItem& to);

    // A name for a temporary sibling of the item named `name`: hidden, random suffix.
    static std::string temporaryName(const std::string& name);
};

} // namespace tsr
