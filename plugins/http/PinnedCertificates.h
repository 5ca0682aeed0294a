#pragma once

#include "base/Value.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace tsr {

// The certificates an application pins: every "*.cer" file of www/certificates in its
// bundle, read as raw DER bytes. The set is read once per bundle directory and shared by
// every policy made afterwards. Files that do not parse as DER certificates stay in the
// byte set (a chain can never contain them) but cannot act as trust anchors.
class PinnedCertificates {
public:
    PinnedCertificates();
    ~PinnedCertificates();
    PinnedCertificates(const PinnedCertificates&) = delete;
    PinnedCertificates& operator=(const PinnedCertificates&) = delete;

    // The shared set of the bundle (empty when the folder is missing).
    static std::shared_ptr<const PinnedCertificates> forBundle(const std::filesystem::path& bundleDirectory);
    // A set made of the given DER certificates.
    static std::shared_ptr<const PinnedCertificates> fromDer(std::vector<Bytes> certificates);

    const std::vector<Bytes>& certificates() const { return m_certificates; }
    bool contains(const Bytes& der) const;
    bool empty() const { return m_certificates.empty(); }

    // An X509_STORE (OpenSSL) holding exactly the parsed certificates; owned by this set.
    void* anchorStore() const;

private:
    std::vector<Bytes> m_certificates;
    struct Anchors;
    std::unique_ptr<Anchors> m_anchors;
};

} // namespace tsr
