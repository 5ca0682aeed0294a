/*
 * Turns XML property list text into a Value tree by letting Expat drive a stack of open elements.
 * An opening tag is checked against its parent and pushes a frame, character data collects in the
 * top frame, and a closing tag pops the frame, converts it and attaches the result to the parent
 * below. The value left when the stack empties becomes the root. The first error sets a flag,
 * stops the parser and turns the whole result into nothing, so no partial tree comes back.
 */
#include "base/PropertyList.h"

#include "base/Base64.h"
#include "base/Text.h"

#include <charconv>
#include <cmath>
#include <expat.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tsr {

namespace {

// Deeper documents are refused: nothing real nests this far, and values are copied by
// recursion elsewhere.
constexpr std::size_t kMaxDepth = 1000;

enum class Kind { Plist, Dict, Array, Key, String, Integer, Real, True, False, Date, Data };

// One open element. Containers build up in value, leaf elements and keys gather raw characters in
// text, and pendingKey holds a dictionary's key until the value that follows it closes.
struct Frame {
    Kind kind;
    Value value;
    std::string text;
    std::optional<std::string> pendingKey;
    bool hasValue = false; // for <plist>: its one value has been seen
};

// Matches names exactly, including case; an unknown name makes start() refuse the whole document.
std::optional<Kind> kindOf(std::string_view name)
{
    static const std::pair<std::string_view, Kind> names[] = {
        { "plist", Kind::Plist },
        { "dict", Kind::Dict },
        { "array", Kind::Array },
        { "key", Kind::Key },
        { "string", Kind::String },
        { "integer", Kind::Integer },
        { "real", Kind::Real },
        { "true", Kind::True },
        { "false", Kind::False },
        { "date", Kind::Date },
        { "data", Kind::Data },
    };
    for (const auto& [text, kind] : names) {
        if (text == name)
            return kind;
    }
    return std::nullopt;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}


// Tries the signed type only for a leading minus. Other numbers are read as unsigned and narrowed
// when they fit: 9223372036854775807 becomes a signed value, 9223372036854775808 stays unsigned,
// and 18446744073709551616 overflows and is refused.
std::optional<Value> parseInteger(std::string_view text)
{
    text = trimmed(text, kWhitespace);
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    const char* end = text.data() + text.size();
    if (text.front() == '-') {
        std::int64_t number = 0;
        const auto result = std::from_chars(text.data(), end, number);
        if (result.ec != std::errc() || result.ptr != end)
            return std::nullopt;
        return Value(number);
    }
    std::uint64_t number = 0;
    const auto result = std::from_chars(text.data(), end, number);
    // Stopping short of the end means trailing characters, so 12abc or 0x1F is refused rather than
    // read as 12 or 0.
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return Value(static_cast<std::int64_t>(number));
    return Value(number);
}

std::optional<Value> parseReal(std::string_view text)
{
    text = trimmed(text, kWhitespace);
    if (text == "+infinity" || text == "infinity" || text == "inf" || text == "+inf")
        return Value(std::numeric_limits<double>::infinity());
    if (text == "-infinity" || text == "-inf")
        return Value(-std::numeric_limits<double>::infinity());
    if (text == "nan")
        return Value(std::numeric_limits<double>::quiet_NaN());
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    double number = 0;
    const char* end = text.data() + text.size();
    // Independent of the locale, so the decimal separator is always a period. A number too large
    // for a double, such as 1e999, is refused instead of becoming infinity.
    const auto result = std::from_chars(text.data(), end, number);
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return Value(number);
}

std::optional<Value> parseData(std::string_view text)
{
    // Writers wrap the Base64 text over several indented lines.
    std::string compact;
    compact.reserve(text.size());
    for (const char c : text) {
        if (!isBlank(c))
            compact.push_back(c);
    }
    // Restores padding that was left off: a remainder of 2 gains two signs and a remainder of 3
    // gains one, so QUI becomes QUI=. A remainder of 1 cannot be completed by padding and goes to
    // the decoder as it is.
    while (compact.size() % 4 == 2 || compact.size() % 4 == 3)
        compact.push_back('=');
    auto bytes = base64::decode(compact);
    if (!bytes)
        return std::nullopt;
    return makeBytes(std::move(*bytes));
}

// Single use: read() leaves the parser finished and moves the root out, so each document needs a
// new reader. Expat holds a raw pointer to this object, so it must stay at one address while
// parsing.
class PlistReader {
public:
    PlistReader()
        : m_parser(XML_ParserCreate(nullptr))
    {
    }

    std::optional<Value> read(std::string_view xml)
    {
        if (!m_parser)
            return std::nullopt;
        XML_Parser parser = m_parser.get();
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &PlistReader::onStart, &PlistReader::onEnd);
        XML_SetCharacterDataHandler(parser, &PlistReader::onText);
        // Property lists declare no entities; refusing them rules out entity expansion
        // attacks altogether.
        XML_SetEntityDeclHandler(parser, &PlistReader::onEntityDeclaration);

        // XML_Parse takes its length as an int, so long input goes in pieces of at most 268435456
        // bytes. 600000000 bytes go as two full pieces and a last one of 63129088.
        constexpr std::size_t chunk = 1 << 28;
        // Runs at least once, so empty input still gets a final call, in which Expat reports the
        // missing root element.
        do {
            const std::size_t size = std::min(chunk, xml.size());
            const bool last = size == xml.size();
            if (XML_Parse(parser, xml.data(), static_cast<int>(size), last) != XML_STATUS_OK || m_failed)
                return std::nullopt;
            xml.remove_prefix(size);
        } while (!xml.empty());

        if (m_failed || !m_root || !m_stack.empty())
            return std::nullopt;
        return std::move(m_root);
    }

private:
    struct ParserDeleter {
        void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
    };

    // XML_FALSE makes the stop final. Expat may still deliver a callback already due, such as the
    // end of an empty element, which is why the element and text callbacks test m_failed first.
    void fail()
    {
        if (!m_failed) {
            m_failed = true;
            XML_StopParser(m_parser.get(), XML_FALSE);
        }
    }

    bool isValueKind(Kind kind) const { return kind != Kind::Plist && kind != Kind::Key; }

    // Whether a value may start here: at the top, as the one value of <plist>, in an
    // array, or in a dictionary right after its key.
    bool valueAllowed() const
    {
        // A document may start directly with a value such as dict, without plist around it.
        if (m_stack.empty())
            return !m_root;
        const Frame& parent = m_stack.back();
        switch (parent.kind) {
        case Kind::Plist:
            return !parent.hasValue;
        case Kind::Array:
            return true;
        case Kind::Dict:
            return parent.pendingKey.has_value();
        default:
            return false;
        }
    }

    void start(std::string_view name)
    {
        const auto kind = kindOf(name);
        // Checked before the push, so at most 1000 elements are open at once, plist included.
        if (!kind || m_stack.size() >= kMaxDepth)
            return fail();
        if (*kind == Kind::Plist) {
            if (!m_stack.empty() || m_root)
                return fail();
        } else if (*kind == Kind::Key) {
            // Two keys in a row are refused, as the first would have no value.
            if (m_stack.empty() || m_stack.back().kind != Kind::Dict || m_stack.back().pendingKey)
                return fail();
        } else if (!valueAllowed()) {
            return fail();
        }
        m_stack.push_back(Frame { *kind, {}, {}, {}, false });
        if (*kind == Kind::Dict)
            m_stack.back().value = Value::object();
        else if (*kind == Kind::Array)
            m_stack.back().value = Value::array();
    }

    void text(std::string_view text)
    {
        if (m_stack.empty())
            return;
        Frame& frame = m_stack.back();
        switch (frame.kind) {
        case Kind::Plist:
        case Kind::Dict:
        case Kind::Array:
        case Kind::True:
        case Kind::False:
            // Only layout between elements.
            if (!trimmed(text, kWhitespace).empty())
                fail();
            return;
        default:
            // Expat may split one run of text over several calls, so the pieces are joined here
            // and converted only in end().
            frame.text.append(text);
        }
    }

    void end()
    {
        if (m_stack.empty())
            return fail();
        Frame frame = std::move(m_stack.back());
        m_stack.pop_back();

        std::optional<Value> value;
        switch (frame.kind) {
        case Kind::Plist:
            if (!frame.hasValue)
                return fail();
            m_root = std::move(frame.value);
            return;
        case Kind::Key:
            // The key's own frame is already popped, and start() let it in only inside a
            // dictionary, so back() is that dictionary.
            m_stack.back().pendingKey = std::move(frame.text);
            return;
        case Kind::Dict:
            if (frame.pendingKey)
                return fail();
            value = std::move(frame.value);
            break;
        case Kind::Array:
            value = std::move(frame.value);
            break;
        case Kind::String:
            value = Value(std::move(frame.text));
            break;
        case Kind::Date:
            value = Value(std::string(trimmed(frame.text, kWhitespace)));
            break;
        case Kind::Integer:
            value = parseInteger(frame.text);
            break;
        case Kind::Real:
            value = parseReal(frame.text);
            break;
        case Kind::True:
            value = Value(true);
            break;
        case Kind::False:
            value = Value(false);
            break;
        case Kind::Data:
            value = parseData(frame.text);
            break;
        }
        if (!value)
            return fail();
        attach(std::move(*value));
    }

    // Traced for a plist holding a dict with key a and integer 5: closing the key sets pendingKey
    // to a, closing the integer stores 5 under a and clears pendingKey, closing the dict hands it
    // to the plist frame, and closing the plist moves it to m_root.
    void attach(Value value)
    {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return;
        }
        Frame& parent = m_stack.back();
        switch (parent.kind) {
        case Kind::Plist:
            parent.value = std::move(value);
            parent.hasValue = true;
            return;
        case Kind::Array:
            parent.value.push_back(std::move(value));
            return;
        case Kind::Dict:
            parent.value[*parent.pendingKey] = std::move(value);
            parent.pendingKey.reset();
            return;
        default:
            fail();
        }
    }

    // Expat calls these from C; nothing may escape them.
    static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**)
    {
        auto* self = static_cast<PlistReader*>(data);
        if (self->m_failed)
            return;
        try {
            self->start(name);
        } catch (...) {
            self->fail();
        }
    }

    static void XMLCALL onEnd(void* data, const XML_Char*)
    {
        auto* self = static_cast<PlistReader*>(data);
        if (self->m_failed)
            return;
        try {
            self->end();
        } catch (...) {
            self->fail();
        }
    }

    static void XMLCALL onText(void* data, const XML_Char* text, int length)
    {
        auto* self = static_cast<PlistReader*>(data);
        if (self->m_failed)
            return;
        try {
            self->text(std::string_view(text, static_cast<std::size_t>(length)));
        } catch (...) {
            self->fail();
        }
    }

    static void XMLCALL onEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
        const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<PlistReader*>(data)->fail();
    }

    std::unique_ptr<XML_ParserStruct, ParserDeleter> m_parser;
    std::vector<Frame> m_stack;
    std::optional<Value> m_root;
    bool m_failed = false;
};

} // namespace

std::optional<Value> parsePropertyList(std::string_view xml)
{
    try {
        PlistReader reader;
        return reader.read(xml);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace tsr
