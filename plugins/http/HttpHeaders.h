#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tsr {

// An ordered list of header fields whose names compare without regard to case, as HTTP
// field names do.
class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    // Replaces every field of that name (keeping the position of the first) or appends.
    void set(std::string_view name, std::string value);
    // Sets the field only when no field of that name exists.
    void setIfMissing(std::string_view name, std::string value);
    void append(std::string name, std::string value);
    void remove(std::string_view name);
    // Continues the value of the last field (a folded header line).
    void extendLastValue(std::string_view text);
    bool contains(std::string_view name) const;
    // The first field of that name.
    std::optional<std::string> value(std::string_view name) const;

    const std::vector<Field>& fields() const { return m_fields; }
    bool empty() const { return m_fields.empty(); }
    void clear() { m_fields.clear(); }

    static bool namesEqual(std::string_view a, std::string_view b);

private:
    std::vector<Field> m_fields;
};

} // namespace tsr
