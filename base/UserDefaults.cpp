/*
 * The whole store lives in memory as one JSON object, read once by the constructor and written out
 * in full after a change. Readers copy values out under m_mutex, while setObject and removeObject
 * hold it across both the change and the write. A failed write does not undo the change in memory,
 * so the next successful write carries it to disk. The shared instance is reached through an
 * atomic pointer, with a built-in fallback when none is installed.
 */
#include "base/UserDefaults.h"

#include "base/Bundle.h"
#include "base/JsonHelpers.h"
#include "base/Log.h"
#include "base/Paths.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tsr {

namespace {

// Not owned: whoever installs an instance must keep it alive while standard() may return it.
std::atomic<UserDefaults*> g_standardDefaults { nullptr };
// Keeps temporary names distinct when several instances in one process write at the same time.
std::atomic<unsigned long> g_temporaryCounter { 0 };

// write may take only part of the data, so the loop continues from where it stopped, and a call
// interrupted by a signal is repeated. On failure errno is left for the caller to report.
bool writeAll(int descriptor, const std::string& text)
{
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// Makes the rename itself durable, not only the file's contents.
void syncDirectory(const std::filesystem::path& directory)
{
    const int descriptor = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

bool processIsAlive(long pid)
{
    // kill treats zero and negative numbers as process groups, so they must not reach it.
    if (pid <= 0)
        return false;
    // Signal 0 delivers nothing and only tests for existence. EPERM means that the process exists
    // but belongs to someone else.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Temporary files left by a writer that died mid-write are never read; remove those whose
// process is gone so they do not pile up. Files of live processes may still be in use.
void removeStaleTemporaries(const std::filesystem::path& file)
{
    const std::string prefix = file.filename().string() + ".tmp-";
    std::error_code error;
    std::filesystem::directory_iterator entries(file.parent_path().empty() ? "." : file.parent_path(), error);
    if (error)
        return;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix))
            continue;
        long pid = 0;
        const char* begin = name.data() + prefix.size();
        // Parsing stops at the dash after the process number: "UserDefaults.json.tmp-4711-3" gives
        // 4711. A name without a number leaves 0, which counts as a dead process, so that file is
        // removed too.
        std::from_chars(begin, name.data() + name.size(), pid);
        // Files of this very process are kept, as another instance in it may be writing one right
        // now.
        if (pid == static_cast<long>(::getpid()) || processIsAlive(pid))
            continue;
        std::error_code removeError;
        std::filesystem::remove(entry.path(), removeError);
    }
}

} // namespace

UserDefaults::UserDefaults(std::filesystem::path file)
    : m_file(std::move(file))
{
    load();
    removeStaleTemporaries(m_file);
}

UserDefaults& UserDefaults::standard()
{
    // The acquire pairs with the release in setStandard, so a thread that sees the pointer also
    // sees the fully built object behind it.
    if (auto* defaults = g_standardDefaults.load(std::memory_order_acquire))
        return *defaults;
    // Nobody installed one: keep them where the application's configuration lives.
    static UserDefaults fallback(AppPaths::forIdentifier(Bundle::main().identifier()).config / "UserDefaults.json");
    return fallback;
}

void UserDefaults::setStandard(UserDefaults* defaults)
{
    g_standardDefaults.store(defaults, std::memory_order_release);
}

void UserDefaults::load()
{
    std::ifstream stream(m_file, std::ios::binary);
    if (!stream)
        return;
    std::ostringstream buffer;
    buffer << stream.rdbuf();
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so ends in the log branch with the store still empty.
    Value values = Value::parse(std::move(buffer).str(), nullptr, false);
    if (values.is_object()) {
        std::lock_guard lock(m_mutex);
        m_values = std::move(values);
    } else {
        logf("UserDefaults: ignoring unreadable file {}", m_file.string());
    }
}

std::optional<Value> UserDefaults::objectForKey(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_values.find(key);
    if (found == m_values.end())
        return std::nullopt;
    return *found;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_values.find(key);
    if (found == m_values.end())
        return std::nullopt;
    if (found->is_string())
        return found->get<std::string>();
    // Numbers read as their text, as callers storing a count and reading a string expect.
    if (found->is_number())
        return writeCompact(*found);
    return std::nullopt;
}

void UserDefaults::setObject(const std::string& key, const Value& value)
{
    // Tested before storing because persist serialises the whole store: one value that cannot be
    // written would make every later write fail as well.
    if (!writeCompact(value)) {
        logf("UserDefaults: value for key {} cannot be stored", key);
        return;
    }
    std::lock_guard lock(m_mutex);
    m_values[key] = value;
    persist();
}

void UserDefaults::removeObject(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    // Removing an absent key changes nothing, so it costs no disk write.
    if (m_values.erase(key) > 0)
        persist();
}

// Called with m_mutex held, so writes reach the disk in the order the changes were made.
bool UserDefaults::persist() const
{
    const auto text = writeCompact(m_values);
    if (!text)
        return false;

    const auto directory = m_file.parent_path();
    if (!directory.empty()) {
        std::error_code error;
        // The error is not examined, because a missing directory makes the open below fail, and
        // that is logged.
        std::filesystem::create_directories(directory, error);
    }
    // The temporary sits in the same directory, since rename can replace a file atomically only
    // within one file system.
    auto temporary = m_file;
    temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(g_temporaryCounter.fetch_add(1));

    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        logf("UserDefaults: cannot create {}: {}", temporary.string(), std::strerror(errno));
        return false;
    }
    // The contents must be on disk before the rename; otherwise a power loss could leave the new
    // name pointing at incomplete data.
    const bool written = writeAll(descriptor, *text) && ::fsync(descriptor) == 0;
    // close may overwrite errno, so the reason for a failed write is saved first.
    const int savedErrno = errno;
    const bool closed = ::close(descriptor) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), m_file.c_str()) != 0) {
        logf("UserDefaults: cannot write {}: {}", m_file.string(), std::strerror(written && closed ? errno : savedErrno));
        ::unlink(temporary.c_str());
        return false;
    }
    syncDirectory(directory);
    return true;
}

} // namespace tsr
