#include "base/RootedDirectory.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <vector>

namespace tsr {

namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

// The components of a path that name something: empty ones and "." are dropped, ".." kept.
std::vector<std::string> componentsOf(std::string_view path)
{
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const auto component = path.substr(start, end - start);
        if (!component.empty() && component != ".")
            components.emplace_back(component);
        start = end + 1;
    }
    return components;
}

std::string readLink(int fd)
{
    std::string target(256, '\0');
    while (true) {
        const ssize_t length = ::readlinkat(fd, "", target.data(), target.size());
        if (length < 0)
            return {};
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

} // namespace

int RootedItem::status(struct stat& info) const
{
    return ::fstatat(directory.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

bool RootedItem::exists() const
{
    struct stat info {};
    return status(info) == 0;
}

int RootedItem::open(int flags, mode_t mode) const
{
    return ::openat(directory.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

RootedDirectory::RootedDirectory(std::string root)
    : m_root(std::move(root))
{
    while (m_root.size() > 1 && m_root.back() == '/')
        m_root.pop_back();
    if (m_root.empty())
        m_root = "/";
}

int RootedDirectory::find(std::string_view path, LastLink last, RootedItem& item) const
{
    // The directories walked into, the root first: ".." goes back along them instead of
    // asking the disk, so it can never lead above the root.
    std::vector<FileDescriptor> directories;
    std::vector<std::string> names;
    directories.emplace_back(::open(m_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!directories.back())
        return errno;

    auto components = componentsOf(path);
    std::deque<std::string> pending(components.begin(), components.end());
    int links = 0;

    auto finish = [&](std::string name) {
        std::string where = m_root;
        for (const auto& directory : names) {
            if (where.back() != '/')
                where.push_back('/');
            where.append(directory);
        }
        if (name != ".") {
            if (where.back() != '/')
                where.push_back('/');
            where.append(name);
        }
        item.path = std::move(where);
        item.name = std::move(name);
        item.directory = std::move(directories.back());
        return 0;
    };

    while (!pending.empty()) {
        std::string component = std::move(pending.front());
        pending.pop_front();
        if (component == "..") {
            if (directories.size() > 1) {
                directories.pop_back();
                names.pop_back();
            } else if (confines()) {
                return EXDEV;
            }
            continue;
        }
        const bool isLast = pending.empty();
        if (isLast && last == LastLink::Keep)
            return finish(std::move(component));

        FileDescriptor next(::openat(directories.back().get(), component.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            // A missing last item is still found: it is where it would be made.
            if (errno == ENOENT && isLast)
                return finish(std::move(component));
            return errno;
        }
        struct stat info {};
        if (::fstat(next.get(), &info) != 0)
            return errno;

        if (S_ISLNK(info.st_mode)) {
            if (++links > kMaxLinks)
                return ELOOP;
            const std::string target = readLink(next.get());
            if (target.empty())
                return ENOENT;
            std::vector<std::string> targetComponents = componentsOf(target);
            if (target.front() == '/') {
                // An absolute link stays inside only when it names the root's path (as given,
                // or with the links on the way to the root resolved), or a path under it, in
                // so many words; it goes on from the root.
                auto rootComponents = componentsOf(m_root);
                auto startsWithRoot = [&] {
                    return targetComponents.size() >= rootComponents.size()
                        && std::equal(rootComponents.begin(), rootComponents.end(), targetComponents.begin());
                };
                if (!startsWithRoot()) {
                    std::unique_ptr<char, decltype(&std::free)> real(::realpath(m_root.c_str(), nullptr), &std::free);
                    if (!real)
                        return EXDEV;
                    rootComponents = componentsOf(real.get());
                    if (!startsWithRoot())
                        return EXDEV;
                }
                targetComponents.erase(targetComponents.begin(),
                    targetComponents.begin() + static_cast<std::ptrdiff_t>(rootComponents.size()));
                directories.resize(1);
                names.clear();
            }
            pending.insert(pending.begin(), targetComponents.begin(), targetComponents.end());
            continue;
        }
        if (isLast)
            return finish(std::move(component));
        if (!S_ISDIR(info.st_mode))
            return ENOTDIR;
        directories.push_back(std::move(next));
        names.push_back(std::move(component));
    }

    // Nothing is left after the last directory walked into (or after a ".." or a link that
    // led to one): that directory is the item, named in its parent.
    if (directories.size() == 1)
        return finish(".");
    std::string name = std::move(names.back());
    names.pop_back();
    directories.pop_back();
    return finish(std::move(name));
}

} // namespace tsr
