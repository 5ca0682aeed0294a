#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tsr {

class ClientCredential;
class SecurityPolicy;

// The plugin's server-trust policy and client credential. Either one is replaced whole; a
// handshake reads both as they are at that moment, so a request that is still waiting for
// its handshake sees a change made meanwhile. Safe to read from any thread.
class HttpTrustSettings {
public:
    HttpTrustSettings();

    std::shared_ptr<const SecurityPolicy> securityPolicy() const;
    void setSecurityPolicy(std::shared_ptr<const SecurityPolicy> policy);

    std::shared_ptr<const ClientCredential> credential() const;
    void setCredential(std::shared_ptr<const ClientCredential> credential);

    // Changes with every replacement. Connections (and TLS sessions) are only reused among
    // requests of one generation, so a connection accepted under one policy or made with
    // one identity never carries a request made under another.
    std::uint64_t generation() const { return m_generation.load(std::memory_order_acquire); }
    // Distinguishes settings objects for the life of the process (addresses may be reused).
    std::uint64_t identity() const { return m_identity; }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const SecurityPolicy> m_policy;
    std::shared_ptr<const ClientCredential> m_credential;
    std::atomic<std::uint64_t> m_generation { 1 };
    const std::uint64_t m_identity;
};

} // namespace tsr
