/*
 * Holds one matching set of Web Push keys, salt, plaintext and encrypted body as base64url text,
 * with a helper that turns a chosen text into bytes. The values depend on each other, so replacing
 * one constant alone leaves a body that no longer decrypts.
 */
#pragma once

#include "base/Value.h"
#include "plugins/push/Base64Url.h"

#include <string>

namespace tsr::testing {

// The published Web Push encryption test vector (RFC 8291, appendix A).
struct WebPushTestVector {
    static constexpr const char* plaintext = "When I grow up, I want to be a watermelon";
    static constexpr const char* senderPublic
        = "BP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzAC8wEqKK6PBru3jl7A8";
    static constexpr const char* senderPrivate = "yfWPiYE-n46HLnH0KqZOF1fJJU3MYrct3AELtAQ-oRw";
    static constexpr const char* receiverPublic
        = "BCVxsr7N_eNgVRqvHtD0zTZsEc6-VV-JvLexhqUzORcxaOzi6-AYWXvTBHm4bjyPjs7Vd8pZGH6SRpkNtoIAiw4";
    static constexpr const char* receiverPrivate = "q1dXpw3UpT5VOmu_cf_v6ih07Aems3njxI-JWgLcM94";
    static constexpr const char* salt = "DGv6ra1nlYgDCS1FRnbzlw";
    static constexpr const char* authSecret = "BTBZMqHH6r4Tts7J_aSIgg";
    // Opens with the same characters as salt and carries the sender's public key soon after, so
    // these constants change together.
    static constexpr const char* body
        = "DGv6ra1nlYgDCS1FRnbzlwAAEABBBP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzAC8wEqKK6PB"
          "ru3jl7A_yl95bQpu6cVPTpK4Mqgkf1CXztLVBSt2Ks3oZwbuwXPXLWyouBWLVWGNWQexSgSxsj_Qulcy4a-fN";

    // The text must be valid base64url, because decode's result is dereferenced directly.
    static Bytes bytes(const char* text) { return *base64url::decode(text); }
};

} // namespace tsr::testing
