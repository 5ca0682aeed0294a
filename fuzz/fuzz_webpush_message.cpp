// A Web Push message body as the push distributor hands it over, decrypted with a fixed
// subscription's keys. Besides not crashing: whatever decrypts must have been a well-formed
// one-record message, and data encrypted for the keys must come back unchanged.
#include "plugins/push/Base64Url.h"
#include "plugins/push/WebPushKeys.h"
#include "plugins/push/WebPushMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace tsr;

namespace {

void check(bool promise)
{
    if (!promise)
        std::abort();
}

// The receiver of the published test vector (RFC 8291, appendix A).
const WebPushKeys& keys()
{
    static const WebPushKeys fixed = WebPushKeys::fromPrivateKey(
        *base64url::decode("q1dXpw3UpT5VOmu_cf_v6ih07Aems3njxI-JWgLcM94"), *base64url::decode("BTBZMqHH6r4Tts7J_aSIgg"))
                                         .value();
    return fixed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const Bytes input(data + 1, data + size);
    if (data[0] % 4 != 0) {
        auto plain = WebPushMessage::decrypt(input, keys());
        if (plain.ok()) {
            // Only a header with a 65-byte key id and one record that fits can decrypt.
            check(input.size() >= WebPushMessage::kHeaderSize + 1 + WebPushMessage::kTagSize);
            check(input[20] == 65);
            check(plain->size() + 1 + WebPushMessage::kTagSize <= input.size() - WebPushMessage::kHeaderSize);
        }
        return 0;
    }
    // Round trip: the input as data, with a sender key and salt taken from the test vector.
    WebPushMessage::EncryptOptions options;
    options.senderPrivateKey = *base64url::decode("yfWPiYE-n46HLnH0KqZOF1fJJU3MYrct3AELtAQ-oRw");
    options.salt = *base64url::decode("DGv6ra1nlYgDCS1FRnbzlw");
    options.padding = input.empty() ? 0 : input.front() % 32;
    options.recordSize = 1 << 20;
    auto body = WebPushMessage::encrypt(input, keys().publicKey(), keys().authSecret(), options);
    check(body.ok());
    auto back = WebPushMessage::decrypt(*body, keys());
    check(back.ok() && *back == input);
    return 0;
}
