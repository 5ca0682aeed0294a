#pragma once

#include "base/Value.h"

#include <openssl/types.h>
#include <vector>

namespace tsr {

// Appends the certificate's DER encoding to the chain; false, and nothing appended, when
// OpenSSL cannot encode it. Chains reach the security policy in this form.
bool appendDer(std::vector<Bytes>& chain, X509* certificate);

} // namespace tsr
