// Web Push message encryption: the published test vector, malformed and altered messages,
// and messages made here for generated keys.
#include "WebPushTestVector.h"

#include "plugins/push/Base64Url.h"
#include "plugins/push/WebPushKeys.h"
#include "plugins/push/WebPushMessage.h"

#include <functional>
#include <gtest/gtest.h>

using namespace tsr;
using namespace tsr::testing;
using V = WebPushTestVector;

namespace {

// Uses EXPECT because GoogleTest's ASSERT macros need a function returning void; a failure is
// therefore reported, but execution still goes on to value().
WebPushKeys receiverKeys()
{
    auto keys = WebPushKeys::fromPrivateKey(V::bytes(V::receiverPrivate), V::bytes(V::authSecret));
    EXPECT_TRUE(keys.ok()) << (keys.ok() ? "" : keys.error().message);
    return keys.value();
}

std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(WebPushMessageTest, PublishedTestVectorDecryptsAndIsReproducedExactly)
{
    const WebPushKeys keys = receiverKeys();
    // The public key computed from the stored private key is the published one.
    EXPECT_EQ(base64url::encode(keys.publicKey()), V::receiverPublic);
    EXPECT_EQ(keys.privateKey(), V::bytes(V::receiverPrivate));

    auto plain = WebPushMessage::decrypt(V::bytes(V::body), keys);
    ASSERT_TRUE(plain.ok()) << plain.error().message;
    EXPECT_EQ(asText(*plain), V::plaintext);

    WebPushMessage::EncryptOptions options;
    // The body depends on the sender's key and the salt, so both must be fixed before the output
    // can be compared byte for byte with the vector.
    options.senderPrivateKey = V::bytes(V::senderPrivate);
    options.salt = V::bytes(V::salt);
    // 41 is the plaintext's length in bytes without a terminating zero, and has to change together
    // with V::plaintext.
    auto body = WebPushMessage::encrypt(Bytes(V::plaintext, V::plaintext + 41), keys.publicKey(), keys.authSecret(), options);
    ASSERT_TRUE(body.ok()) << body.error().message;
    EXPECT_EQ(base64url::encode(*body), V::body);
}

TEST(WebPushMessageTest, MalformedOrAlteredMessagesAreRefusedWithTheirReason)
{
    const WebPushKeys keys = receiverKeys();
    const Bytes body = V::bytes(V::body);
    using Change = std::function<void(Bytes&)>;
    // Each case edits a copy of the valid body and names the exact error expected, which shows
    // which check caught it.
    struct Case {
        const char* name;
        Change change;
        std::string reason;
    };
    // The offsets follow the header: salt in bytes 0 to 15, big-endian record size in 16 to 19,
    // key id length in 20, the 65-byte key id in 21 to 85, and the record from 86. The record is
    // 41 data bytes, 1 delimiter and a 16-byte tag, 58 in all, so a record size of 57 is just too
    // small. A changed salt still parses and fails only at decryption, because the derived keys
    // differ.
    const std::vector<Case> cases {
        { "one ciphertext byte flipped", [](Bytes& b) { b[100] ^= 0x01; }, "the message does not decrypt with this subscription's keys" },
        { "tag byte flipped", [](Bytes& b) { b.back() ^= 0x80; }, "the message does not decrypt with this subscription's keys" },
        { "salt changed", [](Bytes& b) { b[0] ^= 0x01; }, "the message does not decrypt with this subscription's keys" },
        { "key id length 64", [](Bytes& b) { b[20] = 64; }, "the key id is not a sender's public key" },
        { "key id not uncompressed", [](Bytes& b) { b[21] = 0x02; }, "the key id is not a P-256 public key" },
        { "key id off the curve", [](Bytes& b) { b[40] ^= 0x01; }, "the key id is not a P-256 public key" },
        { "record size 17", [](Bytes& b) { b[16] = b[17] = b[18] = 0; b[19] = 17; }, "the record size is below 18" },
        { "record size smaller than the record", [](Bytes& b) { b[16] = b[17] = b[18] = 0; b[19] = 57; },
            "the message has more than one record" },
        { "cut to the header and 16 bytes", [](Bytes& b) { b.resize(86 + 16); }, "the message is too short" },
        { "empty", [](Bytes& b) { b.clear(); }, "the message is too short" },
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps the alterations from adding up.
        Bytes changed = body;
        c.change(changed);
        auto result = WebPushMessage::decrypt(changed, keys);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().message, c.reason) << c.name;
    }

    // Another subscription's secret or private key opens nothing.
    auto otherSecret = WebPushKeys::fromPrivateKey(V::bytes(V::receiverPrivate), Bytes(16, 7));
    // The private key is the right one here and only the authentication secret differs, so this
    // shows that the secret takes part in the key derivation.
    EXPECT_FALSE(WebPushMessage::decrypt(body, *otherSecret).ok());
    auto otherKeys = WebPushKeys::generate();
    EXPECT_FALSE(WebPushMessage::decrypt(body, *otherKeys).ok());
}

TEST(WebPushMessageTest, PaddingAndDelimiterRules)
{
    auto keys = WebPushKeys::generate();
    ASSERT_TRUE(keys.ok());
    // Ends in 0x00 0x02, which looks like padding and a delimiter. Decryption must search
    // backwards from the end of the record: it skips the 100 padding zeros and stops at the real
    // delimiter, while a forward search would cut the data short.
    const Bytes data { 'h', 'i', 0x00, 0x02 };
    WebPushMessage::EncryptOptions padded;
    padded.padding = 100;
    padded.recordSize = 4096;
    auto body = WebPushMessage::encrypt(data, keys->publicKey(), keys->authSecret(), padded);
    ASSERT_TRUE(body.ok());
    // Zero bytes inside the data survive: only the padding after the delimiter goes.
    auto decrypted = WebPushMessage::decrypt(*body, *keys);
    ASSERT_TRUE(decrypted.ok());
    EXPECT_EQ(*decrypted, data);

    // A record marked as not the last (delimiter 0x01), or without any delimiter before its
    // padding, is refused.
    for (const std::uint8_t delimiter : { std::uint8_t(0x01), std::uint8_t(0x00) }) {
        WebPushMessage::EncryptOptions options;
        // With 0x01 the backward search over three zeros stops at the wrong delimiter; with 0x00
        // it runs through four zeros and stops at the data byte 'x'.
        options.delimiter = delimiter;
        options.padding = 3;
        auto refused = WebPushMessage::encrypt(Bytes { 'x' }, keys->publicKey(), keys->authSecret(), options);
        // Encryption accepts these delimiters, so the refusal below comes from decrypt, on a
        // record that is otherwise properly encrypted.
        ASSERT_TRUE(refused.ok());
        auto plain = WebPushMessage::decrypt(*refused, *keys);
        ASSERT_FALSE(plain.ok()) << int(delimiter);
        EXPECT_EQ(plain.error().message, "the record does not end with the last-record delimiter");
    }

    // The data must fit in one record of the chosen size.
    WebPushMessage::EncryptOptions small;
    // 18 bytes hold 1 data byte, 1 delimiter and the 16-byte tag, so two data bytes would need 19.
    small.recordSize = 18;
    EXPECT_FALSE(WebPushMessage::encrypt(Bytes(2, 'a'), keys->publicKey(), keys->authSecret(), small).ok());
    EXPECT_TRUE(WebPushMessage::encrypt(Bytes(1, 'a'), keys->publicKey(), keys->authSecret(), small).ok());
}

TEST(WebPushKeysTest, GeneratedKeysAreFreshAndStoredKeysAreChecked)
{
    auto first = WebPushKeys::generate();
    auto second = WebPushKeys::generate();
    ASSERT_TRUE(first.ok() && second.ok());
    // An uncompressed P-256 point: the marker 0x04 followed by two 32-byte coordinates, 1 + 32 +
    // 32 = 65.
    EXPECT_EQ(first->publicKey().size(), 65u);
    EXPECT_EQ(first->publicKey()[0], 0x04);
    EXPECT_EQ(first->authSecret().size(), 16u);
    EXPECT_NE(first->publicKey(), second->publicKey());
    EXPECT_NE(first->authSecret(), second->authSecret());
    // Only the private key and the secret need storing, since the public key is computed again
    // from the private one.
    auto again = WebPushKeys::fromPrivateKey(first->privateKey(), first->authSecret());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->publicKey(), first->publicKey());

    // A private scalar must lie between 1 and the curve order minus 1, so all zeros and all 0xff
    // fall outside at either end. The two checks after these cover lengths one byte short of 32
    // and 16.
    EXPECT_FALSE(WebPushKeys::fromPrivateKey(Bytes(32, 0), Bytes(16, 1)).ok()) << "zero scalar";
    EXPECT_FALSE(WebPushKeys::fromPrivateKey(Bytes(32, 0xff), Bytes(16, 1)).ok()) << "scalar above the order";
    EXPECT_FALSE(WebPushKeys::fromPrivateKey(Bytes(31, 1), Bytes(16, 1)).ok());
    EXPECT_FALSE(WebPushKeys::fromPrivateKey(first->privateKey(), Bytes(15, 1)).ok());
}

TEST(Base64UrlTest, RoundTripsAndRefusesOtherAlphabets)
{
    // Sizes 0 to 6 cover every remainder modulo 3, and so each form of the final group, as well as
    // empty input, which must decode to an empty value and not to a failure.
    for (std::size_t size = 0; size < 7; ++size) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(0xf8 + i);
        const std::string text = base64url::encode(bytes);
        EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
        EXPECT_EQ(base64url::decode(text), bytes);
    }
    // The digits are 63, 62 and 60, whose 18 bits give 0xff, 0xef and two spare zero bits. Padding
    // is accepted here although encode does not write it.
    EXPECT_EQ(base64url::decode("_-8="), (Bytes { 0xff, 0xef }));
    EXPECT_FALSE(base64url::decode("ab+/"));
    // Five characters leave one over after a full group of four, and its 6 bits cannot make a
    // byte.
    EXPECT_FALSE(base64url::decode("abcde"));
    EXPECT_FALSE(base64url::decode("ab cd"));
}

} // namespace
