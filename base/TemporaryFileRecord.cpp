#include "base/TemporaryFileRecord.h"

#include "base/Log.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tsr {

namespace {

std::atomic<TemporaryFileRecord*> g_shared { nullptr };

constexpr std::string_view kRecordExtension = ".record";
// A record holding only a few temporary files in progress is rewritten from memory once its
// "+" and "-" lines pass this size, so a long-running process keeps a small record.
constexpr std::size_t kRewriteSize = 64 * 1024;

bool isHex(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

bool isAlphanumeric(std::string_view text)
{
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

// Lines hold one path each: "%" and the line end are escaped.
std::string escape(const std::string& path)
{
    std::string escaped;
    escaped.reserve(path.size());
    for (const char c : path) {
        if (c == '%')
            escaped += "%25";
        else if (c == '\n')
            escaped += "%0A";
        else
            escaped.push_back(c);
    }
    return escaped;
}

std::string unescape(std::string_view line)
{
    std::string path;
    path.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line.substr(i, 3) == "%25") {
            path.push_back('%');
            i += 2;
        } else if (line.substr(i, 3) == "%0A") {
            path.push_back('\n');
            i += 2;
        } else {
            path.push_back(line[i]);
        }
    }
    return path;
}

bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string readAll(int fd)
{
    std::string text;
    char buffer[8192];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string randomSuffix()
{
    unsigned char bytes[8] {};
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    static const char* digits = "0123456789abcdef";
    std::string suffix;
    for (const unsigned char byte : bytes) {
        suffix.push_back(digits[byte >> 4]);
        suffix.push_back(digits[byte & 0xf]);
    }
    return suffix;
}

// Removes one temporary item left behind: a file, or a directory tree of a copy. Links are
// removed themselves, never followed.
bool removeLeftover(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    std::error_code error;
    if (S_ISDIR(info.st_mode))
        return std::filesystem::remove_all(path, error) > 0 && !error;
    return ::unlink(path.c_str()) == 0;
}

} // namespace

TemporaryFileRecord::TemporaryFileRecord(std::filesystem::path directory)
    : m_directory(std::move(directory))
{
}

TemporaryFileRecord::~TemporaryFileRecord()
{
    TemporaryFileRecord* self = this;
    g_shared.compare_exchange_strong(self, nullptr);
    std::lock_guard lock(m_mutex);
    // Still locked while it goes, so no other process reads it half-removed.
    if (m_record && m_inProgress.empty())
        ::unlink(m_recordPath.c_str());
    m_record.reset();
}

TemporaryFileRecord* TemporaryFileRecord::shared() { return g_shared.load(std::memory_order_acquire); }

void TemporaryFileRecord::setShared(TemporaryFileRecord* record) { g_shared.store(record, std::memory_order_release); }

void TemporaryFileRecord::noteShared(const std::string& path)
{
    if (auto* record = shared())
        record->note(path);
}

void TemporaryFileRecord::forgetShared(const std::string& path)
{
    if (auto* record = shared())
        record->forget(path);
}

std::filesystem::path TemporaryFileRecord::recordPath() const
{
    std::lock_guard lock(m_mutex);
    return m_recordPath;
}

bool TemporaryFileRecord::isTemporaryName(std::string_view name)
{
    if (name.size() < 2 || name.front() != '.')
        return false;
    if (const auto at = name.rfind(".download-"); at != std::string_view::npos) {
        const auto suffix = name.substr(at + std::string_view(".download-").size());
        if (suffix.size() == 6 && isAlphanumeric(suffix) && (at == 0 || at > 1))
            return true;
    }
    // A temporary sibling of a temporary file (a native write to the page module's pieces)
    // ends in the last suffix, so each form is judged by its last occurrence.
    if (const auto at = name.rfind(".tsr-part-"); at != std::string_view::npos && at > 1
        && isHex(name.substr(at + std::string_view(".tsr-part-").size())))
        return true;
    if (const auto at = name.rfind(".tsr-"); at != std::string_view::npos && at > 1)
        return isHex(name.substr(at + std::string_view(".tsr-").size()));
    return false;
}

bool TemporaryFileRecord::openRecord()
{
    if (m_record)
        return true;
    if (m_failed)
        return false;
    std::error_code error;
    std::filesystem::create_directories(m_directory, error);
    ::chmod(m_directory.c_str(), 0700);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const auto path
            = m_directory / (std::to_string(::getpid()) + "-" + randomSuffix() + std::string(kRecordExtension));
        FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST)
                continue;
            break;
        }
        // Another start may have taken the new, empty record for a stale one between its
        // creation and this lock; then it is gone, or no longer this file, and a new one is made.
        struct stat opened {};
        struct stat named {};
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(fd.get(), &opened) != 0
            || ::stat(path.c_str(), &named) != 0 || opened.st_ino != named.st_ino || opened.st_dev != named.st_dev)
            continue;
        m_record = std::move(fd);
        m_recordPath = path;
        m_recordSize = 0;
        return true;
    }
    m_failed = true;
    logf("Temporary files cannot be recorded in {}: {}", m_directory.string(), std::strerror(errno));
    return false;
}

void TemporaryFileRecord::append(char kind, const std::string& path)
{
    std::string line(1, kind);
    line += escape(path);
    line.push_back('\n');
    if (writeAll(m_record.get(), line))
        m_recordSize += line.size();
}

void TemporaryFileRecord::note(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    if (!openRecord())
        return;
    m_inProgress.insert(path);
    append('+', path);
}

void TemporaryFileRecord::forget(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    if (!m_record || m_inProgress.erase(path) == 0)
        return;
    if (m_inProgress.empty()) {
        // Nothing in progress: the record starts over (appends go to its new end).
        if (::ftruncate(m_record.get(), 0) == 0)
            m_recordSize = 0;
        return;
    }
    if (m_recordSize + path.size() + 2 <= kRewriteSize) {
        append('-', path);
        return;
    }
    if (::ftruncate(m_record.get(), 0) != 0)
        return;
    m_recordSize = 0;
    for (const auto& inProgress : m_inProgress)
        append('+', inProgress);
}

std::size_t TemporaryFileRecord::removeStale()
{
    std::vector<std::filesystem::path> records;
    {
        std::error_code error;
        for (std::filesystem::directory_iterator it(m_directory, error), end; !error && it != end; it.increment(error)) {
            const auto name = it->path().filename().string();
            if (name.ends_with(kRecordExtension))
                records.push_back(it->path());
        }
    }
    const auto own = recordPath();
    std::size_t removed = 0;
    for (const auto& path : records) {
        if (path == own)
            continue;
        FileDescriptor fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        // A lock that cannot be taken is held by a process that is still running: its
        // temporary files may be in use.
        if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Only a record still under its name is read; one that another start has just
        // removed is gone already.
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd.get(), &opened) != 0 || ::stat(path.c_str(), &named) != 0 || opened.st_ino != named.st_ino)
            continue;
        const std::string text = readAll(fd.get());
        std::vector<std::string> order;
        std::unordered_set<std::string> left;
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find('\n', start);
            // A line cut short by the end of the process is not trusted.
            if (end == std::string::npos)
                break;
            const std::string_view line(text.data() + start, end - start);
            start = end + 1;
            if (line.size() < 2)
                continue;
            const std::string entry = unescape(line.substr(1));
            if (line.front() == '+') {
                if (left.insert(entry).second)
                    order.push_back(entry);
            } else if (line.front() == '-') {
                left.erase(entry);
            }
        }
        for (const auto& entry : order) {
            if (!left.count(entry) || entry.empty() || entry.front() != '/')
                continue;
            if (!isTemporaryName(std::filesystem::path(entry).filename().string()))
                continue;
            if (removeLeftover(entry))
                ++removed;
        }
        ::unlink(path.c_str());
    }
    if (removed > 0)
        logf("Removed {} temporary file{} left by ended processes", removed, removed == 1 ? "" : "s");
    return removed;
}

} // namespace tsr
