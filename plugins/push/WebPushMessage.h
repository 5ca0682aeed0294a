#pragma once

#include "base/Result.h"
#include "base/Value.h"

#include <optional>

namespace tsr {

class WebPushKeys;

// Web Push message encryption (RFC 8291 over the "aes128gcm" content coding of RFC 8188):
// the body an application server posts to the push endpoint, which the distributor hands to
// the application unchanged.
//
// Body: salt (16) | record size (4, big-endian, at least 18) | key id length (1, must be 65)
// | key id (the sender's ephemeral public key) | one record: AES-128-GCM ciphertext and tag of
// the data, the delimiter 0x02 and optional zero padding.
namespace WebPushMessage {

inline constexpr std::size_t kHeaderSize = 86;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::uint32_t kDefaultRecordSize = 4096;

// The data of a message for these keys. Fails (with the reason, for the log) for a body
// that is malformed, has more than one record, was not made for these keys, was altered, or
// whose padding does not end in the last-record delimiter.
Result<Bytes> decrypt(const Bytes& body, const WebPushKeys& keys);

// What an application server does: a message of the data for the receiver's public key and
// authentication secret. The sender's key pair and salt are made fresh unless given (tests
// give the published test vector's).
struct EncryptOptions {
    std::optional<Bytes> senderPrivateKey;
    std::optional<Bytes> salt;
    std::uint32_t recordSize = kDefaultRecordSize;
    std::size_t padding = 0;
    // The byte after the data: 0x02 marks the last record. Web Push messages have one record,
    // so only tests of the receiving side write anything else.
    std::uint8_t delimiter = 0x02;
};
Result<Bytes> encrypt(const Bytes& data, const Bytes& receiverPublicKey, const Bytes& authSecret,
    const EncryptOptions& options = {});

} // namespace WebPushMessage

} // namespace tsr
