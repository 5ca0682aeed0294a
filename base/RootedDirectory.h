#pragma once

#include "base/FileDescriptor.h"

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace tsr {

// An item found beneath a root: the directory that holds it, open, and the item's name in
// that directory. Everything done to the item goes through the directory (openat,
// renameat, unlinkat, fstatat) without following the name as a link, so nothing on the way
// to it is looked up again once it has been checked.
struct RootedItem {
    // Opened with O_PATH: good for the *at calls, not for reading.
    FileDescriptor directory;
    // "." when the item is the root itself.
    std::string name;
    // Where the item is on the disk: the root's path, then the directories walked into with
    // every link replaced by where it led, then the name. For logs, records and comparing
    // two items; never opened again.
    std::string path;

    // The item's own status (a link is not followed): 0, or the errno.
    int status(struct stat& info) const;
    bool exists() const;
    // openat of the item with O_NOFOLLOW and O_CLOEXEC added: a descriptor, or -1 with errno.
    int open(int flags, mode_t mode = 0) const;
};

// A directory that paths are resolved beneath. The walk goes one component at a time
// through descriptors, the way the kernel's RESOLVE_BENEATH does, and no spelling of a path
// leaves the root: ".." stops at it, a link is followed only where it leads to something
// beneath the root (a relative one by its components, an absolute one when its target is
// written under the root's path), and every other way out is refused with EXDEV. Links that
// stay inside keep working. The root "/" (the whole disk) confines nothing: there ".." of
// the top stays at the top and every absolute link is followed.
//
// The root's own path is trusted and opened as it is; it should be absolute. Absolute link
// targets are compared as text with it, and with its real path (links resolved).
class RootedDirectory {
public:
    explicit RootedDirectory(std::string root);

    const std::string& root() const { return m_root; }
    bool confines() const { return m_root != "/"; }

    enum class LastLink { Follow, Keep };
    // Finds the item at `path` below the root (a leading "/" is ignored). With Follow a link
    // that is the last component is followed too (a dangling one to where its target would
    // be); with Keep the item is the link itself. The item itself need not exist; every
    // directory on the way must. Answers 0 and fills `item`, or an errno: EXDEV for a way out
    // of the root, ENOENT, ENOTDIR, ELOOP (more than 40 links), EACCES.
    int find(std::string_view path, LastLink last, RootedItem& item) const;

private:
    std::string m_root;
};

} // namespace tsr
