/*
 * Checks the base64 encoder and its strict decoder, on whole texts and on texts decoded piece by
 * piece. Fixed vectors and random round trips cover valid input. Malformed texts must be refused,
 * which shows as an empty optional from decode or as false from appendDecoded.
 */
#include "base/Base64.h"

#include <gtest/gtest.h>
#include <random>

namespace tsr {
namespace {

TEST(Base64, KnownVectors)
{
    // RFC 4648 section 10, covering two, one and no padding characters.
    const std::vector<std::pair<std::string, std::string>> vectors = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64::encode(plain), encoded);
        const auto decoded = base64::decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
    }
}

TEST(Base64, AllByteValuesUseTheStandardAlphabet)
{
    // Chosen to reach the last two symbols: 0xfb 0xff 0xbf splits into the six-bit values 62, 63,
    // 62, 63, written +/+/.
    const Bytes bytes = { 0xfb, 0xff, 0xbf, 0x00, 0x3e, 0x3f };
    EXPECT_EQ(base64::encode(bytes), "+/+/AD4/");
    EXPECT_EQ(base64::decode("+/+/AD4/"), bytes);
}

TEST(Base64, RandomRoundTripsOfEveryPaddingLength)
{
    // The fixed seed gives the same bytes on each run. Sizes 0 to 199 leave remainders of 0, 1 and
    // 2 when divided by three.
    std::mt19937 random(7);
    for (std::size_t size = 0; size < 200; ++size) {
        Bytes bytes(size);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(random());
        const auto text = base64::encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(base64::decode(text), bytes) << size;
    }
}

TEST(Base64, StrictDecodingRejects)
{
    // Several texts are four characters long, so they must fail on their content and not on their
    // length. The NUL case passes its length because the string would otherwise end before that
    // byte.
    const std::vector<std::pair<const char*, std::string>> cases = {
        { "length not a multiple of four", "Zm9vY" },
        { "missing padding", "Zg" },
        { "padding in the middle", "Zg==Zm9v" },
        { "single padding in the middle", "Zm8=Zm9v" },
        { "three padding characters", "Z===" },
        { "only padding", "====" },
        { "padding then data in the last block", "Zg=v" },
        { "url-safe alphabet", "-_-_" },
        { "blank", "Zm9v YmFy" },
        { "trailing line break", "Zm9v\n" },
        { "line break inside", "Zm9v\nYmFy" },
        { "non-ASCII byte", "Zm9\xc3" },
        { "NUL byte", std::string("Zm9\0", 4) },
    };
    for (const auto& [name, text] : cases)
        EXPECT_FALSE(base64::decode(text)) << name;
}

TEST(Base64, PiecesDecodeToTheWholeAndKeepTheStrictRules)
{
    const std::string text = "Zm9vYmFyYmF6cXV4";
    const std::string whole = "foobarbazqux";
    for (std::size_t pieceLength : { 4u, 8u, 12u, 16u }) {
        Bytes out;
        for (std::size_t start = 0; start < text.size(); start += pieceLength) {
            // Each piece length is a multiple of four, so no block is split. With 12 the pieces
            // are 12 and 4 characters, and only the second is marked last.
            const bool last = start + pieceLength >= text.size();
            ASSERT_TRUE(base64::appendDecoded(out, std::string_view(text).substr(start, pieceLength), last)) << pieceLength;
        }
        EXPECT_EQ(std::string(out.begin(), out.end()), whole) << pieceLength;
    }

    Bytes out;
    EXPECT_TRUE(base64::appendDecoded(out, "Zg==", true));
    EXPECT_EQ(out, (Bytes { 'f' }));
    // Padding may only close the last piece, and every piece keeps the block rule.
    EXPECT_FALSE(base64::appendDecoded(out, "Zg==", false));
    // Five characters are refused even though more pieces may follow.
    EXPECT_FALSE(base64::appendDecoded(out, "Zm9vY", false));
    EXPECT_FALSE(base64::appendDecoded(out, "Zm9v\n", true));
}

} // namespace
} // namespace tsr
