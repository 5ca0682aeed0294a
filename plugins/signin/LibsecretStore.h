#pragma once

#include "plugins/signin/SecretStore.h"

#include <chrono>
#include <memory>

namespace tsr {

// The desktop's secret service (org.freedesktop.secrets: GNOME Keyring, KWallet) through
// libsecret, in its default collection (the login keyring), under the schema
// "org.tessara.SignIn.Token". Every call gives up after a timeout, so a keyring that waits
// for a password prompt nobody answers, or a service that never replies, fails the call
// instead of holding the sign-in forever. Failures carry a message fit for the log and the
// user; the secret itself never appears in one.
class LibsecretStore final : public SecretStore {
public:
    explicit LibsecretStore(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    ~LibsecretStore() override;

    void store(const Key& key, const std::string& label, const std::string& secret, StoreCompletion completion) override;
    void lookup(const Key& key, LookupCompletion completion) override;
    void clear(const Key& key, StoreCompletion completion) override;

    static constexpr const char* kSchemaName = "org.tessara.SignIn.Token";

private:
    struct Call;
    std::chrono::milliseconds m_timeout;
    // Calls still waiting for libsecret; their completions are dropped when the store goes
    // away first.
    std::shared_ptr<bool> m_alive;
};

} // namespace tsr
