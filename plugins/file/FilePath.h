#pragma once

#include <optional>
#include <string>
#include <string_view>

// Path text operations shared by the file systems. They work on strings only and never
// touch the disk, so they behave the same for full paths inside a file system and for
// native paths.
namespace tsr::filepath {

// The path up to its first "?", or the whole path.
std::string stripQuery(std::string_view path);

// The last component: "/a/b/" gives "b", "/" gives "/", "" gives "".
std::string lastComponent(std::string_view path);

// Joins with exactly one "/" between the two; a leading "/" in the component does not make
// it absolute. An empty base gives the component without a leading "/".
std::string appendComponent(std::string_view base, std::string_view component);

// Drops the last component: "/a/b" gives "/a", "/a" gives "/", "a" gives "".
std::string deleteLastComponent(std::string_view path);

// Resolves ".." components: each removes itself and the component before it, and one
// with nothing before it is dropped. "." components and the leading "/" are kept; empty
// components are dropped. With `allowClimb` false, a ".." with nothing before it makes
// the whole path invalid instead: such a path would leave the root it is relative to.
std::optional<std::string> normalize(std::string_view path, bool allowClimb);

// True when resolving the ".." components of the path would leave its root.
bool climbsAboveRoot(std::string_view path);

// True when `path` is `root` itself or lies inside it: the prefix must end at a component
// boundary, so "/a/files-x" is not inside "/a/files". The root "/" holds every absolute path.
bool isInside(std::string_view path, std::string_view root);

} // namespace tsr::filepath
