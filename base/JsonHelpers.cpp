#include "base/JsonHelpers.h"

#include "base/Log.h"

#include <cmath>

namespace tsr {

namespace {

// Writing and copying values recurse once per level, so both sides refuse nesting deeper
// than any real document needs instead of running out of stack on hostile input.
constexpr int kMaxDepth = 1000;

// Why a value cannot be written as JSON, or nullptr when it can. Invalid UTF-8 is left to
// the writer, which checks every string and key as it goes.
const char* unwritableReason(const Value& value, int depth)
{
    switch (value.type()) {
    case Value::value_t::binary:
        return "Invalid type in JSON write (byte buffer)";
    case Value::value_t::number_float:
        return std::isfinite(value.get_ref<const Value::number_float_t&>())
            ? nullptr
            : "Invalid number value (NaN or infinity) in JSON write";
    case Value::value_t::array:
    case Value::value_t::object:
        if (depth >= kMaxDepth)
            return "Too deeply nested value in JSON write";
        for (const auto& child : value) {
            if (child.is_primitive() && !child.is_binary() && !child.is_number_float())
                continue;
            if (const char* reason = unwritableReason(child, depth + 1))
                return reason;
        }
        return nullptr;
    case Value::value_t::discarded:
        return "Invalid type in JSON write (discarded value)";
    default:
        return nullptr;
    }
}

bool tooDeep(const Value& value, int depth)
{
    if (depth >= kMaxDepth)
        return true;
    for (const auto& child : value) {
        if (child.is_structured() && tooDeep(child, depth + 1))
            return true;
    }
    return false;
}

// The library's messages start with a tag such as "[json.exception.parse_error.101] ";
// the log shows only the human part.
std::string describe(const std::exception& error)
{
    std::string_view text = error.what();
    if (text.starts_with("[json.exception.")) {
        if (auto end = text.find("] "); end != std::string_view::npos)
            text.remove_prefix(end + 2);
    }
    return std::string(text);
}

struct WriteResult {
    std::optional<std::string> text;
    std::string error;
};

WriteResult write(const Value& value, int indent)
{
    if (const char* reason = unwritableReason(value, 0))
        return { std::nullopt, reason };
    try {
        return { value.dump(indent, ' ', false, Value::error_handler_t::strict), {} };
    } catch (const std::exception& error) {
        return { std::nullopt, describe(error) };
    }
}

struct ReadResult {
    std::optional<Value> value;
    std::string error;
};

ReadResult read(std::string_view text, bool allowFragments)
{
    Value value;
    try {
        value = Value::parse(text.begin(), text.end());
    } catch (const std::exception& error) {
        return { std::nullopt, describe(error) };
    }
    if (!value.is_structured()) {
        if (!allowFragments)
            return { std::nullopt, "JSON text did not start with array or object and option to allow fragments not set." };
        return { std::move(value), {} };
    }
    if (tooDeep(value, 0))
        return { std::nullopt, "Too deeply nested JSON text" };
    return { std::move(value), {} };
}

} // namespace

std::optional<std::string> tsr_JSONString(const Value& array)
{
    auto result = write(array, -1);
    if (!result.text)
        logf("NSArray JSONString error: {}", result.error);
    return std::move(result.text);
}

std::optional<std::string> tsr_JSONStringPretty(const Value& dictionary)
{
    auto result = write(dictionary, 2);
    if (!result.text)
        logf("NSDictionary JSONString error: {}", result.error);
    return std::move(result.text);
}

std::optional<Value> tsr_JSONObject(std::string_view text)
{
    auto result = read(text, false);
    if (!result.value)
        logf("NSString JSONObject error: {}, Malformed Data: {}", result.error, text);
    return std::move(result.value);
}

std::optional<Value> tsr_JSONFragment(std::string_view text)
{
    auto result = read(text, true);
    if (!result.value)
        logf("NSString JSONObject error: {}", result.error);
    return std::move(result.value);
}

std::optional<std::string> writeCompact(const Value& value)
{
    return write(value, -1).text;
}

} // namespace tsr
