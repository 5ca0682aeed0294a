#pragma once

#include "base/Value.h"

#include <memory>
#include <string>
#include <vector>

namespace tsr {

class PinnedCertificates;

enum class SSLPinningMode { None = 0, Certificate = 2 };

// How a server's certificate chain is judged. The system's trust anchors are OpenSSL's
// default locations (the distribution's CA bundle, or SSL_CERT_FILE / SSL_CERT_DIR when
// set), loaded once per process.
class SecurityPolicy {
public:
    SecurityPolicy(SSLPinningMode mode, std::shared_ptr<const PinnedCertificates> pinned);

    // Reads the system's trust anchors now (they are otherwise read by the first handshake
    // that needs them). Any thread.
    static void loadSystemTrustStore();

    // No pinning, invalid certificates refused, host names checked, no pinned certificates.
    static std::shared_ptr<const SecurityPolicy> defaultPolicy();

    SSLPinningMode pinningMode() const { return m_mode; }
    bool allowInvalidCertificates() const { return m_allowInvalidCertificates; }
    void setAllowInvalidCertificates(bool allow) { m_allowInvalidCertificates = allow; }
    bool validatesDomainName() const { return m_validatesDomainName; }
    void setValidatesDomainName(bool validates) { m_validatesDomainName = validates; }
    const std::shared_ptr<const PinnedCertificates>& pinnedCertificates() const { return m_pinned; }

    // Accepts or rejects a chain (DER, leaf first, as the server sent it) for a host name
    // or IP address literal. Safe to call from any thread.
    bool evaluateServerTrust(const std::vector<Bytes>& chain, const std::string& host) const;

private:
    SSLPinningMode m_mode;
    bool m_allowInvalidCertificates = false;
    bool m_validatesDomainName = true;
    std::shared_ptr<const PinnedCertificates> m_pinned;
};

} // namespace tsr
