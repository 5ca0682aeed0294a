/*
 * Encrypts and decrypts single-record Web Push bodies. Both directions take the same path: check
 * the peer's public key, agree on an ECDH secret, derive the content key and nonce in
 * deriveKeys(), then run AES-128-GCM over the record. They meet only if both sides feed
 * deriveKeys() the same salt, authentication secret and public keys, the receiver's before the
 * sender's. The receiver reads the salt and the sender's key from the header in clear, while its
 * own key and the authentication secret come from its WebPushKeys.
 */
#include "plugins/push/WebPushMessage.h"

#include "plugins/push/WebPushKeys.h"

#include <array>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace tsr::WebPushMessage {

namespace {

constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = 12;
// The 16-byte tag, the delimiter and at least one more byte: 16 + 1 + 1 = 18.
constexpr std::uint32_t kMinimumRecordSize = 18;
constexpr std::uint8_t kLastRecordDelimiter = 0x02;

using Digest = std::array<std::uint8_t, 32>;

// One deleter with an overload for each context type, so both kinds of unique_ptr below can use
// it.
struct KeyFree {
    void operator()(EVP_PKEY_CTX* context) const noexcept { EVP_PKEY_CTX_free(context); }
    void operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }
};

// Wipes key material when it goes out of scope.
struct Secret {
    // Always a full SHA-256 output, though AES-128 reads only the first 16 bytes of a key and GCM
    // the first 12 of a nonce.
    Digest bytes {};
    ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

bool hmac(const std::uint8_t* key, std::size_t keySize, const Bytes& data, Digest& out)
{
    unsigned int length = 0;
    return HMAC(EVP_sha256(), key, static_cast<int>(keySize), data.data(), data.size(), out.data(), &length)
        && length == out.size();
}

Bytes concat(std::initializer_list<std::pair<const std::uint8_t*, std::size_t>> parts)
{
    Bytes bytes;
    for (const auto& [data, size] : parts)
        bytes.insert(bytes.end(), data, data + size);
    return bytes;
}

// The key derivation labels end in a zero byte that is part of the hashed data; strlen leaves it
// out, so it is added on request.
Bytes text(const char* value, bool withNul)
{
    Bytes bytes(value, value + std::strlen(value));
    if (withNul)
        bytes.push_back(0);
    return bytes;
}

// ECDH between our private key and the peer's public key: the x coordinate.
bool sharedSecret(EVP_PKEY* own, EVP_PKEY* peer, Secret& out)
{
    std::unique_ptr<EVP_PKEY_CTX, KeyFree> context(EVP_PKEY_CTX_new(own, nullptr));
    // Goes in as the room available and comes back as the bytes written; a P-256 x coordinate
    // fills all 32.
    std::size_t length = out.bytes.size();
    return context && EVP_PKEY_derive_init(context.get()) > 0 && EVP_PKEY_derive_set_peer(context.get(), peer) > 0
        && EVP_PKEY_derive(context.get(), out.bytes.data(), &length) > 0 && length == out.bytes.size();
}

// The content encryption key and nonce from the shared secret (RFC 8291 section 3.4, then
// RFC 8188 section 2.2 with the result as input keying material).
bool deriveKeys(const Secret& ecdh, const Bytes& authSecret, const Bytes& receiverPublic, const Bytes& senderPublic,
    const std::uint8_t* salt, Secret& cek, Secret& nonce)
{
    // Two rounds of HKDF written out as HMAC calls. The first is keyed with the authentication
    // secret and binds the ECDH result to both public keys; the second is keyed with the message's
    // salt.
    Secret prkKey, ikm, prk;
    Bytes keyInfo = text("WebPush: info", true);
    keyInfo.insert(keyInfo.end(), receiverPublic.begin(), receiverPublic.end());
    keyInfo.insert(keyInfo.end(), senderPublic.begin(), senderPublic.end());
    // HKDF's block counter. Each output needed here fits in one 32-byte block, so a single HMAC
    // ending in 0x01 is the whole expansion step.
    keyInfo.push_back(0x01);
    Bytes cekInfo = text("Content-Encoding: aes128gcm", true);
    cekInfo.push_back(0x01);
    Bytes nonceInfo = text("Content-Encoding: nonce", true);
    nonceInfo.push_back(0x01);
    // The order matters, since each call uses the output of an earlier one; the first failure
    // stops the chain.
    const bool ok = hmac(authSecret.data(), authSecret.size(), Bytes(ecdh.bytes.begin(), ecdh.bytes.end()), prkKey.bytes)
        && hmac(prkKey.bytes.data(), prkKey.bytes.size(), keyInfo, ikm.bytes)
        && hmac(salt, kSaltSize, Bytes(ikm.bytes.begin(), ikm.bytes.end()), prk.bytes)
        && hmac(prk.bytes.data(), prk.bytes.size(), cekInfo, cek.bytes)
        && hmac(prk.bytes.data(), prk.bytes.size(), nonceInfo, nonce.bytes);
    return ok;
}

std::uint32_t readUint32(const std::uint8_t* data)
{
    // Each byte is widened before it is shifted, so the top byte cannot overflow a signed int. For
    // example 00 00 10 00 reads as 4096.
    return (std::uint32_t(data[0]) << 24) | (std::uint32_t(data[1]) << 16) | (std::uint32_t(data[2]) << 8) | data[3];
}

} // namespace

Result<Bytes> decrypt(const Bytes& body, const WebPushKeys& keys)
{
    // The least body is 86 + 1 + 16 = 103 bytes: header, delimiter and tag. The fixed offsets and
    // the subtractions below rely on this check.
    if (body.size() < kHeaderSize + 1 + kTagSize)
        return Error::withMessage("the message is too short");
    const std::uint8_t* salt = body.data();
    const std::uint32_t recordSize = readUint32(body.data() + kSaltSize);
    const std::size_t keyIdLength = body[kSaltSize + 4];
    if (recordSize < kMinimumRecordSize)
        return Error::withMessage("the record size is below 18");
    if (keyIdLength != WebPushKeys::kPublicKeySize)
        return Error::withMessage("the key id is not a sender's public key");
    const std::size_t recordLength = body.size() - kHeaderSize;
    // A Web Push message is one record; a longer body holds several.
    if (recordLength > recordSize)
        return Error::withMessage("the message has more than one record");
    // The sender's key starts after salt, record size and length byte, at 16 + 4 + 1 = 21, and
    // runs to the end of the header at 86.
    auto senderKey = webPushPublicKey(body.data() + kSaltSize + 5, WebPushKeys::kPublicKeySize);
    if (!senderKey)
        return Error::withMessage("the key id is not a P-256 public key");
    const Bytes senderPublic(body.begin() + kSaltSize + 5, body.begin() + kHeaderSize);

    Secret ecdh, cek, nonce;
    if (!sharedSecret(keys.key(), senderKey.get(), ecdh))
        return Error::withMessage("no shared secret with the sender's key");
    if (!deriveKeys(ecdh, keys.authSecret(), keys.publicKey(), senderPublic, salt, cek, nonce))
        return Error::withMessage("cannot derive the content key");

    const std::uint8_t* ciphertext = body.data() + kHeaderSize;
    const std::size_t ciphertextLength = recordLength - kTagSize;
    Bytes plain(ciphertextLength);
    std::unique_ptr<EVP_CIPHER_CTX, KeyFree> context(EVP_CIPHER_CTX_new());
    int written = 0;
    int finalWritten = 0;
    std::array<std::uint8_t, kTagSize> tag;
    // The tag is the last 16 bytes of the record. It is copied because the control call takes a
    // pointer to writable memory.
    std::memcpy(tag.data(), ciphertext + ciphertextLength, kTagSize);
    // The cipher is chosen first and the nonce length set before the key and nonce go in. The
    // nonce is used as derived, because the record number mixed into it is 0 for the first record.
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1
        || EVP_DecryptInit_ex(context.get(), nullptr, nullptr, cek.bytes.data(), nonce.bytes.data()) != 1
        || EVP_DecryptUpdate(context.get(), plain.data(), &written, ciphertext, static_cast<int>(ciphertextLength)) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1
        || EVP_DecryptFinal_ex(context.get(), plain.data() + written, &finalWritten) != 1) {
        // GCM writes plaintext before the final call has checked the tag, so after a failure the
        // buffer may hold unauthenticated data and is wiped.
        OPENSSL_cleanse(plain.data(), plain.size());
        return Error::withMessage("the message does not decrypt with this subscription's keys");
    }
    plain.resize(static_cast<std::size_t>(written + finalWritten));
    // Padding: zero bytes after the delimiter, which must mark the last (only) record.
    while (!plain.empty() && plain.back() == 0)
        plain.pop_back();
    // For "hi" 02 00 00 the loop drops two zeros, finds 02, and "hi" remains. Zeros that belong to
    // the data survive, as they stand before the delimiter. A record of zeros alone ends up empty
    // and is refused.
    if (plain.empty() || plain.back() != kLastRecordDelimiter)
        return Error::withMessage("the record does not end with the last-record delimiter");
    plain.pop_back();
    return plain;
}

Result<Bytes> encrypt(const Bytes& data, const Bytes& receiverPublicKey, const Bytes& authSecret, const EncryptOptions& options)
{
    auto receiverKey = webPushPublicKey(receiverPublicKey.data(), receiverPublicKey.size());
    if (!receiverKey)
        return Error::withMessage("the receiver's key is not a P-256 public key");
    if (authSecret.size() != WebPushKeys::kAuthSecretSize)
        return Error::withMessage("an authentication secret has 16 bytes");
    Bytes senderScalar;
    if (options.senderPrivateKey) {
        senderScalar = *options.senderPrivateKey;
    } else {
        auto fresh = WebPushKeys::generate();
        if (!fresh)
            return fresh.error();
        // privateKey() returns empty bytes on failure, which fromPrivateKey() below reports as a
        // wrong size.
        senderScalar = fresh->privateKey();
    }
    // The secret passed here only satisfies the key type; the sender's side has none.
    auto sender = WebPushKeys::fromPrivateKey(senderScalar, Bytes(WebPushKeys::kAuthSecretSize, 0));
    OPENSSL_cleanse(senderScalar.data(), senderScalar.size());
    if (!sender)
        return sender.error();
    // A new salt and sender key give each message its own content key and nonce. A caller that
    // fixes both must not encrypt different data with them, since GCM must not repeat a nonce
    // under one key.
    Bytes salt = options.salt.value_or(Bytes(kSaltSize));
    if (!options.salt && RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        return Error::withMessage("no random bytes for the salt");
    if (salt.size() != kSaltSize)
        return Error::withMessage("a salt has 16 bytes");
    // Data, delimiter, padding and tag together. With a record size of 4096 and no padding, up to
    // 4096 - 1 - 16 = 4079 bytes of data fit.
    const std::size_t recordLength = data.size() + 1 + options.padding + kTagSize;
    if (options.recordSize < kMinimumRecordSize || recordLength > options.recordSize)
        return Error::withMessage("the data does not fit in one record");

    Secret ecdh, cek, nonce;
    // The sender's private key with the receiver's public key yields the same secret as the
    // reverse pairing in decrypt().
    if (!sharedSecret(sender->key(), receiverKey.get(), ecdh)
        || !deriveKeys(ecdh, authSecret, receiverPublicKey, sender->publicKey(), salt.data(), cek, nonce))
        return Error::withMessage("cannot derive the content key");

    Bytes plain = data;
    plain.push_back(options.delimiter);
    plain.resize(plain.size() + options.padding, 0);
    // Big-endian, the inverse of readUint32(). This is the declared limit, not the length of this
    // record.
    const std::uint8_t recordSize[4] = { std::uint8_t(options.recordSize >> 24), std::uint8_t(options.recordSize >> 16),
        std::uint8_t(options.recordSize >> 8), std::uint8_t(options.recordSize) };
    const std::uint8_t keyIdLength = WebPushKeys::kPublicKeySize;
    Bytes body = concat({ { salt.data(), salt.size() }, { recordSize, 4 }, { &keyIdLength, 1 },
        { sender->publicKey().data(), sender->publicKey().size() } });
    const std::size_t header = body.size();
    // The body gets its final size before pointers into it are passed on, as growing it may move
    // the bytes. GCM ciphertext is as long as its plaintext, so the tag goes at header +
    // plain.size().
    body.resize(header + plain.size() + kTagSize);
    std::unique_ptr<EVP_CIPHER_CTX, KeyFree> context(EVP_CIPHER_CTX_new());
    int written = 0;
    int finalWritten = 0;
    // The tag can be fetched only after the final call, so it comes last in this chain.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1
        || EVP_EncryptInit_ex(context.get(), nullptr, nullptr, cek.bytes.data(), nonce.bytes.data()) != 1
        || EVP_EncryptUpdate(context.get(), body.data() + header, &written, plain.data(), static_cast<int>(plain.size())) != 1
        || EVP_EncryptFinal_ex(context.get(), body.data() + header + written, &finalWritten) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
               body.data() + header + plain.size())
            != 1)
        return Error::withMessage("cannot encrypt the message");
    return body;
}

} // namespace tsr::WebPushMessage
