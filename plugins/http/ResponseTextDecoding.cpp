/*
 * Turns a response body into UTF-8 text. getEncoding maps the charset named by the response to a
 * StringEncoding, and decodeResponseData uses that value to choose the decoders to run. A known
 * charset is tried alone, Invalid (no usable name) starts a guess through a fixed order, and Other
 * matches no decoder and yields nothing. Each decoder accepts or refuses the whole body, so no
 * partly decoded text is returned.
 */
#include "plugins/http/ResponseTextDecoding.h"

#include "base/Text.h"
#include "plugins/http/HttpHeaders.h"
#include "plugins/http/HttpURLResponse.h"

#include <array>
#include <cerrno>
#include <iconv.h>
#include <memory>

namespace tsr::responsetext {

namespace {

// Writes one code point as one to four UTF-8 bytes, the top bits in the lead byte and six bits in
// each that follows. 0x20AC gives E2 82 AC. The value is not checked for surrogates or range; the
// callers here pass byte values or entries of the table below.
void appendCodePoint(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Windows-1252 differs from ISO Latin-1 only in 0x80-0x9F; five of those bytes are not
// assigned, and a body holding one of them is not Windows-1252 text.
constexpr std::array<char32_t, 32> kCP1252High = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

std::optional<std::string> decodeCP1252(const std::uint8_t* data, std::size_t size)
{
    std::string out;
    // Only a first estimate: bytes from 0x80 up grow to two or three bytes, and the string
    // enlarges itself when needed.
    out.reserve(size + size / 4);
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = data[i];
        if (byte >= 0x80 && byte <= 0x9F) {
            const char32_t mapped = kCP1252High[byte - 0x80];
            // Zero marks an unassigned byte, such as 0x81 at index 1. A real zero byte never gets
            // here, since only 0x80 to 0x9F are looked up.
            if (!mapped)
                return std::nullopt;
            appendCodePoint(out, mapped);
        } else {
            appendCodePoint(out, byte);
        }
    }
    return out;
}

// Cannot fail, because each byte value is also its Unicode code point: 0xE9 becomes U+00E9,
// written as C3 A9.
std::string decodeLatin1(const std::uint8_t* data, std::size_t size)
{
    std::string out;
    out.reserve(size + size / 4);
    for (std::size_t i = 0; i < size; ++i)
        appendCodePoint(out, data[i]);
    return out;
}

std::optional<std::string> decodeASCII(const std::uint8_t* data, std::size_t size)
{
    // Pure ASCII is already valid UTF-8, so after this check the bytes are copied as they are.
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] >= 0x80)
            return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(data), size);
}

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// Conversion through iconv, for the encodings whose tables live there. Any byte sequence
// the source charset does not define makes the whole body undecodable.
std::optional<std::string> decodeWithIconv(const char* charset, const std::uint8_t* data, std::size_t size)
{
    iconv_t raw = iconv_open("UTF-8", charset);
    if (raw == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // Closes the descriptor on every way out, the early returns included.
    std::unique_ptr<void, IconvCloser> cd(raw);
    std::string out;
    out.resize(size * 2 + 16);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(data));
    std::size_t inLeft = size;
    std::size_t produced = 0;
    // An empty body skips the loop and gives an empty string.
    while (inLeft > 0) {
        // Worked out anew each round, as the resize below may move the buffer. iconv advances in
        // and inLeft itself, so the next round continues where the last one stopped.
        char* outPtr = out.data() + produced;
        std::size_t outLeft = out.size() - produced;
        const std::size_t result = iconv(raw, &in, &inLeft, &outPtr, &outLeft);
        produced = out.size() - outLeft;
        if (result != static_cast<std::size_t>(-1))
            break;
        // Only a full output buffer is worth another round. The other errors mean an invalid
        // sequence or one cut off at the end of the body.
        if (errno != E2BIG)
            return std::nullopt;
        out.resize(out.size() * 2);
    }
    // Cuts off the unused rest of the buffer.
    out.resize(produced);
    return out;
}

std::optional<std::string> decodeAs(StringEncoding encoding, const std::uint8_t* data, std::size_t size)
{
    switch (encoding) {
    case StringEncoding::UTF8:
        if (!text::isValidUtf8(data, size))
            return std::nullopt;
        return std::string(reinterpret_cast<const char*>(data), size);
    case StringEncoding::WindowsCP1252:
        return decodeCP1252(data, size);
    case StringEncoding::ISOLatin1:
        return decodeLatin1(data, size);
    case StringEncoding::ISOLatin2:
        return decodeWithIconv("ISO-8859-2", data, size);
    case StringEncoding::ASCII:
        return decodeASCII(data, size);
    case StringEncoding::Unicode:
        // Byte order from a byte order mark, big-endian without one.
        if (size % 2)
            return std::nullopt;
        // The mark is skipped, so it does not appear in the text, and the charset given to iconv
        // names the byte order outright. FF FE 41 00 gives "A".
        if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE)
            return decodeWithIconv("UTF-16LE", data + 2, size - 2);
        if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF)
            return decodeWithIconv("UTF-16BE", data + 2, size - 2);
        // Without a mark, 00 41 gives "A".
        return decodeWithIconv("UTF-16BE", data, size);
    case StringEncoding::Invalid:
    case StringEncoding::Other:
        break;
    }
    return std::nullopt;
}

struct CharsetAlias {
    std::string_view name;
    StringEncoding encoding;
};

// Names resolved without asking iconv. Several spellings lead to one encoding, and the first match
// wins.
constexpr CharsetAlias kAliases[] = {
    { "utf-8", StringEncoding::UTF8 },
    { "utf8", StringEncoding::UTF8 },
    { "unicode-1-1-utf-8", StringEncoding::UTF8 },
    { "windows-1252", StringEncoding::WindowsCP1252 },
    { "cp1252", StringEncoding::WindowsCP1252 },
    { "x-cp1252", StringEncoding::WindowsCP1252 },
    { "iso-8859-1", StringEncoding::ISOLatin1 },
    { "iso_8859-1", StringEncoding::ISOLatin1 },
    { "iso_8859-1:1987", StringEncoding::ISOLatin1 },
    { "iso8859-1", StringEncoding::ISOLatin1 },
    { "latin1", StringEncoding::ISOLatin1 },
    { "l1", StringEncoding::ISOLatin1 },
    { "iso-ir-100", StringEncoding::ISOLatin1 },
    { "ibm819", StringEncoding::ISOLatin1 },
    { "cp819", StringEncoding::ISOLatin1 },
    { "csisolatin1", StringEncoding::ISOLatin1 },
    { "iso-8859-2", StringEncoding::ISOLatin2 },
    { "iso_8859-2", StringEncoding::ISOLatin2 },
    { "iso_8859-2:1987", StringEncoding::ISOLatin2 },
    { "iso8859-2", StringEncoding::ISOLatin2 },
    { "latin2", StringEncoding::ISOLatin2 },
    { "l2", StringEncoding::ISOLatin2 },
    { "iso-ir-101", StringEncoding::ISOLatin2 },
    { "csisolatin2", StringEncoding::ISOLatin2 },
    { "us-ascii", StringEncoding::ASCII },
    { "ascii", StringEncoding::ASCII },
    { "ansi_x3.4-1968", StringEncoding::ASCII },
    { "ansi_x3.4-1986", StringEncoding::ASCII },
    { "iso646-us", StringEncoding::ASCII },
    { "iso-ir-6", StringEncoding::ASCII },
    { "us", StringEncoding::ASCII },
    { "ibm367", StringEncoding::ASCII },
    { "cp367", StringEncoding::ASCII },
    { "csascii", StringEncoding::ASCII },
    { "utf-16", StringEncoding::Unicode },
    { "csunicode", StringEncoding::Unicode },
};

} // namespace

StringEncoding encodingForCharsetName(std::string_view name)
{
    for (const auto& alias : kAliases) {
        if (HttpHeaders::namesEqual(alias.name, name))
            return alias.encoding;
    }
    // A charset the system knows but that is not one of the six; an unknown name counts as
    // no name at all.
    const std::string text(name);
    // The copy above provides the terminating zero that iconv_open needs and a string_view may
    // lack. The descriptor is opened only to learn whether the charset exists.
    iconv_t cd = iconv_open("UTF-8", text.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return StringEncoding::Invalid;
    iconv_close(cd);
    return StringEncoding::Other;
}

StringEncoding getEncoding(const HttpURLResponse& response)
{
    const auto name = response.textEncodingName();
    // A missing charset and an unknown one both give Invalid, so both lead to guessing.
    return name ? encodingForCharsetName(*name) : StringEncoding::Invalid;
}

std::optional<std::string> decodeResponseData(const std::uint8_t* data, std::size_t size, StringEncoding encoding)
{
    // The order matters when guessing. UTF-8 comes first because its strict form rarely fits other
    // text by chance, and Windows-1252 comes before Latin-1, which accepts everything and would
    // hide it. A guess therefore ends at Latin-1 at the latest.
    static constexpr StringEncoding kOrder[] = {
        StringEncoding::UTF8,
        StringEncoding::WindowsCP1252,
        StringEncoding::ISOLatin1,
        StringEncoding::ISOLatin2,
        StringEncoding::ASCII,
        StringEncoding::Unicode,
    };
    for (StringEncoding candidate : kOrder) {
        if (encoding != StringEncoding::Invalid && encoding != candidate)
            continue;
        // With no charset, the bytes 63 61 66 E9 fail as UTF-8, since E9 starts a sequence that is
        // cut off, and then decode as Windows-1252 to "café". Had the response named utf-8, the
        // result would be nothing, as the other candidates are skipped.
        if (auto text = decodeAs(candidate, data, size))
            return text;
    }
    return std::nullopt;
}

} // namespace tsr::responsetext
