#pragma once

#include "base/Value.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace tsr {

// Small key-value store that survives restarts. Kept as one JSON file; every change is
// written to a temporary file beside it, flushed and renamed over it, so a kill at any
// moment leaves either the old or the new file, never a broken one.
class UserDefaults {
public:
    explicit UserDefaults(std::filesystem::path file);

    // The application's defaults (set by the host at start-up).
    static UserDefaults& standard();
    static void setStandard(UserDefaults* defaults);

    std::optional<Value> objectForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    void setObject(const std::string& key, const Value& value);
    void removeObject(const std::string& key);

    const std::filesystem::path& file() const { return m_file; }

private:
    void load();
    bool persist() const;

    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    Value m_values = Value::object();
};

} // namespace tsr
