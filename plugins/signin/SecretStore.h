#pragma once

#include "base/Result.h"

#include <functional>
#include <optional>
#include <string>

namespace tsr {

// Where the sign-in keeps what must survive a restart and must not lie on disk in the
// clear: refresh tokens. The desktop's implementation is its secret service (libsecret);
// tests use one in memory. Completions run on the main thread on a later turn of the
// loop, never inside the call. Main thread only.
class SecretStore {
public:
    // What a secret is filed under: the application, the provider (the address of its
    // discovery document) and the client id.
    struct Key {
        std::string application;
        std::string provider;
        std::string client;

        bool operator==(const Key&) const = default;
    };

    using StoreCompletion = std::function<void(Result<void>)>;
    using LookupCompletion = std::function<void(Result<std::optional<std::string>>)>;

    virtual ~SecretStore() = default;
    // Replaces the secret filed under the key. The label is what the user sees in the
    // desktop's password manager.
    virtual void store(const Key& key, const std::string& label, const std::string& secret, StoreCompletion completion) = 0;
    // The secret filed under the key; nothing when there is none.
    virtual void lookup(const Key& key, LookupCompletion completion) = 0;
    // Removes the secret; success when there was none.
    virtual void clear(const Key& key, StoreCompletion completion) = 0;
};

} // namespace tsr
