/*
 * Guards the policy and the credential with one mutex and hands out shared_ptr copies, so a
 * handshake keeps the object it took even if a setter replaces it meanwhile. Each setter also
 * raises the generation.
 */
#include "plugins/http/HttpTrustSettings.h"

#include "plugins/http/ClientCredential.h"
#include "plugins/http/SecurityPolicy.h"

namespace tsr {

namespace {
std::atomic<std::uint64_t> g_nextIdentity { 1 };
}

HttpTrustSettings::HttpTrustSettings()
    : m_policy(SecurityPolicy::defaultPolicy())
    , m_identity(g_nextIdentity.fetch_add(1))
{
}

std::shared_ptr<const SecurityPolicy> HttpTrustSettings::securityPolicy() const
{
    std::lock_guard lock(m_mutex);
    return m_policy;
}

void HttpTrustSettings::setSecurityPolicy(std::shared_ptr<const SecurityPolicy> policy)
{
    std::lock_guard lock(m_mutex);
    m_policy = std::move(policy);
    // Raised under the lock, so whoever reads the new policy also finds the new generation
    // afterwards. Setting the same policy again counts as a change too.
    m_generation.fetch_add(1, std::memory_order_acq_rel);
}

std::shared_ptr<const ClientCredential> HttpTrustSettings::credential() const
{
    std::lock_guard lock(m_mutex);
    return m_credential;
}

void HttpTrustSettings::setCredential(std::shared_ptr<const ClientCredential> credential)
{
    std::lock_guard lock(m_mutex);
    m_credential = std::move(credential);
    m_generation.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace tsr
