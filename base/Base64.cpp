/*
 * Converts between bytes and Base64 text 24 bits at a time: three bytes on one side, four 6-bit
 * characters on the other. Encoding sizes the output first and then writes through a raw pointer,
 * so the size formula and the loops must agree. Decoding looks characters up in a table built from
 * the same alphabet at compile time. Decoding in pieces runs the whole-text decoder on each piece,
 * so no bits are carried between calls.
 */
#include "base/Base64.h"

#include <array>

namespace tsr::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0xFF marks a byte outside the alphabet; '=' is handled separately.
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable()
{
    std::array<std::uint8_t, 256> table {};
    for (auto& entry : table)
        entry = kInvalid;
    for (std::uint8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}

constexpr auto kDecodeTable = makeDecodeTable();

} // namespace

std::string encode(const std::uint8_t* data, std::size_t size)
{
    std::string out;
    appendEncoded(out, data, size);
    return out;
}

// data must not point into out, since the resize may move out's storage.
void appendEncoded(std::string& out, const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;
    const std::size_t start = out.size();
    out.resize(start + encodedLength(size));
    char* o = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        // "Man" is 0x4D616E, whose 6-bit groups 19, 22, 5 and 46 give "TWFu".
        const std::uint32_t n = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8) | data[i + 2];
        o[0] = kAlphabet[(n >> 18) & 63];
        o[1] = kAlphabet[(n >> 12) & 63];
        o[2] = kAlphabet[(n >> 6) & 63];
        o[3] = kAlphabet[n & 63];
        o += 4;
    }
    const std::size_t rest = size - i;
    // One byte left fills two characters: "M" gives groups 19 and 16, so "TQ==". Two bytes fill
    // three: "Ma" gives "TWE=".
    if (rest == 1) {
        const std::uint32_t n = std::uint32_t(data[i]) << 16;
        o[0] = kAlphabet[(n >> 18) & 63];
        o[1] = kAlphabet[(n >> 12) & 63];
        o[2] = '=';
        o[3] = '=';
    } else if (rest == 2) {
        const std::uint32_t n = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8);
        o[0] = kAlphabet[(n >> 18) & 63];
        o[1] = kAlphabet[(n >> 12) & 63];
        o[2] = kAlphabet[(n >> 6) & 63];
        o[3] = '=';
    }
}

std::optional<Bytes> decode(std::string_view text)
{
    const std::size_t length = text.size();
    if (length % 4 != 0)
        return std::nullopt;
    Bytes out;
    if (length == 0)
        return out;

    std::size_t padding = 0;
    // length is at least 4 here, so length - 2 is in range. "TQ==" has two pads and yields 4 / 4 *
    // 3 - 2 = 1 byte.
    if (text[length - 1] == '=')
        padding = text[length - 2] == '=' ? 2 : 1;
    out.resize(length / 4 * 3 - padding);

    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::uint8_t* o = out.data();
    // A padded last block is left to the code after the loop. The table maps '=' to kInvalid, so a
    // pad in any block handled here fails the lookup.
    const std::size_t fullBlocks = padding ? length / 4 - 1 : length / 4;
    for (std::size_t block = 0; block < fullBlocks; ++block, in += 4, o += 3) {
        const std::uint8_t a = kDecodeTable[in[0]], b = kDecodeTable[in[1]], c = kDecodeTable[in[2]],
                           d = kDecodeTable[in[3]];
        // Any invalid byte has its top bit set, so one test covers all four.
        if ((a | b | c | d) & 0x80)
            return std::nullopt;
        const std::uint32_t n = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | d;
        o[0] = std::uint8_t(n >> 16);
        o[1] = std::uint8_t(n >> 8);
        o[2] = std::uint8_t(n);
    }
    if (padding) {
        const std::uint8_t a = kDecodeTable[in[0]], b = kDecodeTable[in[1]];
        if ((a | b) & 0x80)
            return std::nullopt;
        std::uint32_t n = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12);
        if (padding == 1) {
            const std::uint8_t c = kDecodeTable[in[2]];
            if (c & 0x80)
                return std::nullopt;
            n |= std::uint32_t(c) << 6;
            o[0] = std::uint8_t(n >> 16);
            o[1] = std::uint8_t(n >> 8);
        } else {
            o[0] = std::uint8_t(n >> 16);
        }
    }
    return out;
}

bool appendDecoded(Bytes& out, std::string_view piece, bool last)
{
    // decode() alone would accept a pad at the end of this piece although more text follows.
    if (!last && piece.find('=') != std::string_view::npos)
        return false;
    // Decoded into its own buffer first, so a bad piece adds nothing to out; what earlier pieces
    // added stays.
    auto decoded = decode(piece);
    if (!decoded)
        return false;
    out.insert(out.end(), decoded->begin(), decoded->end());
    return true;
}

} // namespace tsr::base64
