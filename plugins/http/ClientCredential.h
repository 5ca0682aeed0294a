#pragma once

#include "base/Value.h"

#include <memory>
#include <optional>
#include <string>

namespace tsr {

// A client identity presented when a server asks for a certificate: a private key, its
// certificate and the rest of the chain. Made from PKCS #12 bytes and a pass phrase; the
// pass phrase is used for the import only and never kept.
class ClientCredential {
public:
    ~ClientCredential();
    ClientCredential(const ClientCredential&) = delete;
    ClientCredential& operator=(const ClientCredential&) = delete;

    // Nothing when the bytes are not PKCS #12, the pass phrase is wrong, or the bundle has
    // no key and certificate.
    static std::shared_ptr<const ClientCredential> importPkcs12(const Bytes& pkcs12, const std::optional<std::string>& passphrase);

    // The certificates that follow the leaf.
    std::size_t chainLength() const;
    // The leaf's subject as one line, for tests and diagnostics.
    std::string subject() const;

    // Installs the identity on an OpenSSL SSL_CTX; false when OpenSSL refuses it.
    bool applyTo(void* sslContext) const;

private:
    ClientCredential();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tsr
