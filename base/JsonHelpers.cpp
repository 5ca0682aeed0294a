#include "base/JsonHelpers.h"

#include "base/Log.h"

#include <array>
#include <charconv>
#include <cmath>

namespace tsr {

namespace {

// Why a value cannot be written as JSON, or nullptr when it can. Invalid UTF-8 is left to
// the writer, which checks every string and key as it goes.
// Writes JSON text in exactly the layout of the JSON library's own dump(), but checks as it
// goes for what JSON cannot carry (byte buffers, NaN and infinities, invalid UTF-8, absurd
// nesting) and reports it as text instead of throwing. Doing both in one pass keeps the
// hot path of every result as fast as a plain dump.
class JsonWriter {
public:
    explicit JsonWriter(int indent)
        : m_indent(indent)
    {
    }

    bool write(const Value& value)
    {
        writeValue(value, 0);
        return !m_error;
    }

    std::string takeText() { return std::move(m_out); }
    const std::string& error() const { return m_errorText; }

private:
    void fail(std::string text)
    {
        if (!m_error) {
            m_error = true;
            m_errorText = std::move(text);
        }
    }

    void newline(int level)
    {
        m_out.push_back('\n');
        m_out.append(static_cast<std::size_t>(level * m_indent), ' ');
    }

    void writeValue(const Value& value, int depth)
    {
        switch (value.type()) {
        case Value::value_t::null:
            m_out.append("null", 4);
            return;
        case Value::value_t::boolean:
            if (value.get_ref<const Value::boolean_t&>())
                m_out.append("true", 4);
            else
                m_out.append("false", 5);
            return;
        case Value::value_t::number_integer:
            writeInteger(value.get_ref<const Value::number_integer_t&>());
            return;
        case Value::value_t::number_unsigned:
            writeInteger(value.get_ref<const Value::number_unsigned_t&>());
            return;
        case Value::value_t::number_float:
            writeFloat(value.get_ref<const Value::number_float_t&>());
            return;
        case Value::value_t::string:
            writeString(value.get_ref<const Value::string_t&>());
            return;
        case Value::value_t::array:
            writeArray(value.get_ref<const Value::array_t&>(), depth);
            return;
        case Value::value_t::object:
            writeObject(value.get_ref<const Value::object_t&>(), depth);
            return;
        case Value::value_t::binary:
            fail("Invalid type in JSON write (byte buffer)");
            return;
        case Value::value_t::discarded:
            fail("Invalid type in JSON write (discarded value)");
            return;
        }
    }

    template <typename Integer>
    void writeInteger(Integer number)
    {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
        m_out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
    }

    void writeFloat(double number)
    {
        if (!std::isfinite(number)) {
            fail("Invalid number value (NaN or infinity) in JSON write");
            return;
        }
        std::array<char, 64> buffer;
        // The library's own shortest round-trip formatting, so texts match its dump().
        char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
        m_out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    }

    void writeArray(const Value::array_t& array, int depth)
    {
        if (array.empty()) {
            m_out.append("[]", 2);
            return;
        }
        if (depth >= kMaxJsonDepth) {
            fail("Too deeply nested value in JSON write");
            return;
        }
        m_out.push_back('[');
        bool first = true;
        for (const auto& element : array) {
            if (!first)
                m_out.push_back(',');
            first = false;
            if (m_indent >= 0)
                newline(depth + 1);
            writeValue(element, depth + 1);
            if (m_error)
                return;
        }
        if (m_indent >= 0)
            newline(depth);
        m_out.push_back(']');
    }

    void writeObject(const Value::object_t& object, int depth)
    {
        if (object.empty()) {
            m_out.append("{}", 2);
            return;
        }
        if (depth >= kMaxJsonDepth) {
            fail("Too deeply nested value in JSON write");
            return;
        }
        m_out.push_back('{');
        bool first = true;
        for (const auto& [key, element] : object) {
            if (!first)
                m_out.push_back(',');
            first = false;
            if (m_indent >= 0)
                newline(depth + 1);
            writeString(key);
            if (m_indent >= 0)
                m_out.append(": ", 2);
            else
                m_out.push_back(':');
            writeValue(element, depth + 1);
            if (m_error)
                return;
        }
        if (m_indent >= 0)
            newline(depth);
        m_out.push_back('}');
    }

    void invalidByte(std::size_t index, unsigned char byte)
    {
        fail(fmt::format("invalid UTF-8 byte at index {}: 0x{:02X}", index, byte));
    }

    // Escapes like the library does without ASCII forcing: the two-character escapes,
    // \u00xx for other control characters, everything else (DEL and non-ASCII) as is.
    void writeString(const std::string& text)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t size = text.size();
        m_out.push_back('"');
        std::size_t runStart = 0;
        std::size_t i = 0;
        while (i < size) {
            const unsigned char byte = bytes[i];
            if (byte >= 0x20 && byte != '"' && byte != '\\' && byte < 0x80) {
                ++i;
                continue;
            }
            if (byte >= 0x80) {
                const std::size_t length = utf8SequenceLength(bytes, size, i);
                if (!length)
                    return;
                i += length;
                continue;
            }
            m_out.append(text, runStart, i - runStart);
            switch (byte) {
            case '"':
                m_out.append("\\\"", 2);
                break;
            case '\\':
                m_out.append("\\\\", 2);
                break;
            case '\b':
                m_out.append("\\b", 2);
                break;
            case '\t':
                m_out.append("\\t", 2);
                break;
            case '\n':
                m_out.append("\\n", 2);
                break;
            case '\f':
                m_out.append("\\f", 2);
                break;
            case '\r':
                m_out.append("\\r", 2);
                break;
            default: {
                const char escape[6] = { '\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 15] };
                m_out.append(escape, 6);
            }
            }
            ++i;
            runStart = i;
        }
        m_out.append(text, runStart, size - runStart);
        m_out.push_back('"');
    }

    // Length of the well-formed UTF-8 sequence starting at `i` (Unicode table 3-7: no
    // overlong forms, no surrogates, nothing above U+10FFFF), or 0 after reporting it.
    std::size_t utf8SequenceLength(const unsigned char* bytes, std::size_t size, std::size_t i)
    {
        const unsigned char lead = bytes[i];
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            invalidByte(i, lead);
            return 0;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= size) {
                fail(fmt::format("incomplete UTF-8 string; last byte: 0x{:02X}", bytes[size - 1]));
                return 0;
            }
            const unsigned char next = bytes[i + k];
            if (next < low || next > high) {
                invalidByte(i + k, next);
                return 0;
            }
            low = 0x80;
            high = 0xBF;
        }
        return length;
    }

    int m_indent;
    std::string m_out;
    bool m_error = false;
    std::string m_errorText;
};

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

// Builds the value like the library's own parser does, but stops at a depth limit and
// reports errors as text instead of exceptions, so failures cost no throw.
class DepthLimitedBuilder {
public:
    using number_integer_t = Value::number_integer_t;
    using number_unsigned_t = Value::number_unsigned_t;
    using number_float_t = Value::number_float_t;
    using string_t = Value::string_t;
    using binary_t = Value::binary_t;

    DepthLimitedBuilder(Value& root, int maxDepth)
        : m_builder(root, false)
        , m_maxDepth(maxDepth)
    {
    }

    bool null() { return m_builder.null(); }
    bool boolean(bool value) { return m_builder.boolean(value); }
    bool number_integer(number_integer_t value) { return m_builder.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return m_builder.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) { return m_builder.number_float(value, text); }
    bool string(string_t& value) { return m_builder.string(value); }
    bool binary(binary_t& value) { return m_builder.binary(value); }
    bool key(string_t& value) { return m_builder.key(value); }
    bool start_object(std::size_t length) { return enter() && m_builder.start_object(length); }
    bool end_object()
    {
        --m_depth;
        return m_builder.end_object();
    }
    bool start_array(std::size_t length) { return enter() && m_builder.start_array(length); }
    bool end_array()
    {
        --m_depth;
        return m_builder.end_array();
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error)
    {
        m_error = describe(error);
        return false;
    }

    const std::string& error() const { return m_error; }

private:
    bool enter()
    {
        if (++m_depth > m_maxDepth) {
            m_error = "Too deeply nested JSON text";
            return false;
        }
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Value> m_builder;
    int m_maxDepth;
    int m_depth = 0;
    std::string m_error;
};


struct WriteResult {
    std::optional<std::string> text;
    std::string error;
};

WriteResult write(const Value& value, int indent)
{
    JsonWriter writer(indent);
    if (!writer.write(value))
        return { std::nullopt, writer.error() };
    return { writer.takeText(), {} };
}

struct ReadResult {
    std::optional<Value> value;
    std::string error;
};

// The code unit of the escape "\uXXXX" starting at `at`, or -1 when there is none there.
int escapedCodeUnit(std::string_view text, std::size_t at)
{
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// The text with every escape of a lone UTF-16 surrogate (one not part of a high-low pair)
// replaced by the escape of U+FFFD; nothing when there is none. Backslashes only occur inside
// strings of valid JSON, so the text needs no scanning for strings: every backslash starts an
// escape of two characters, or of six for \u.
std::optional<std::string> withLoneSurrogatesReplaced(std::string_view text)
{
    std::optional<std::string> replaced;
    std::size_t copied = 0;
    std::size_t at = text.find('\\');
    while (at != std::string_view::npos) {
        const int unit = escapedCodeUnit(text, at);
        std::size_t next = at + 2;
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            const int following = unit <= 0xDBFF ? escapedCodeUnit(text, at + 6) : -1;
            if (following >= 0xDC00 && following <= 0xDFFF) {
                next = at + 12;
            } else {
                if (!replaced) {
                    replaced.emplace();
                    replaced->reserve(text.size());
                }
                replaced->append(text.substr(copied, at - copied)).append("\\ufffd");
                copied = next = at + 6;
            }
        }
        at = text.find('\\', next);
    }
    if (replaced)
        replaced->append(text.substr(copied));
    return replaced;
}

ReadResult readOnce(std::string_view text, bool allowFragments, int maxDepth)
{
    Value value;
    DepthLimitedBuilder builder(value, maxDepth);
    bool parsed = false;
    try {
        parsed = Value::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception& error) {
        return { std::nullopt, describe(error) };
    }
    if (!parsed)
        return { std::nullopt, builder.error() };
    if (!allowFragments && !value.is_structured())
        return { std::nullopt, "JSON text did not start with array or object and option to allow fragments not set." };
    return { std::move(value), {} };
}

// Pages write text with JSON.stringify, which escapes a lone surrogate (what is left of a
// character pair when text is cut between its halves) instead of failing; the library refuses
// such escapes. They are read as U+FFFD, as results write invalid text. Only text that failed
// is looked at again, so text without them costs nothing more.
ReadResult read(std::string_view text, bool allowFragments, int maxDepth = kMaxJsonDepth)
{
    ReadResult result = readOnce(text, allowFragments, maxDepth);
    if (!result.value) {
        if (auto replaced = withLoneSurrogatesReplaced(text))
            result = readOnce(*replaced, allowFragments, maxDepth);
    }
    return result;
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
        logf("NSString JSONObject error: {}, Malformed Data: {}", result.error, cutForLog(std::string(text)));
    return std::move(result.value);
}

std::optional<Value> tsr_JSONFragment(std::string_view text)
{
    auto result = read(text, true);
    if (!result.value)
        logf("NSString JSONObject error: {}", result.error);
    return std::move(result.value);
}

std::optional<Value> readPageJson(std::string_view text, std::string* error, int maxDepth)
{
    auto result = read(text, true, maxDepth);
    if (!result.value && error)
        *error = std::move(result.error);
    return std::move(result.value);
}

std::optional<std::string> writeCompact(const Value& value)
{
    return write(value, -1).text;
}

std::optional<bool> truthValue(const Value& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    return std::nullopt;
}

} // namespace tsr
