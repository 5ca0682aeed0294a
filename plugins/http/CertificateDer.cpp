/*
 * Encodes in two i2d_X509 passes: the first measures, the second fills.
 */
#include "plugins/http/CertificateDer.h"

#include <openssl/x509.h>

namespace tsr {

bool appendDer(std::vector<Bytes>& chain, X509* certificate)
{
    const int length = i2d_X509(certificate, nullptr);
    if (length <= 0)
        return false;
    Bytes der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    // OpenSSL advances the pointer it is given, hence the separate cursor.
    i2d_X509(certificate, &cursor);
    chain.push_back(std::move(der));
    return true;
}

} // namespace tsr
