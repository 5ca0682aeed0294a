#pragma once

#include <string>

namespace tsr {

class HttpTrustSettings;

// Prepares the OpenSSL SSL_CTX of one new connection: the server's chain is judged by the
// security policy in force at handshake time (the default policy when `trust` is null) for
// `host`, and the client credential, if any, is offered when the server asks for one.
// Returns false when the context could not be set up.
bool configureTlsContext(void* sslContext, const HttpTrustSettings* trust, const std::string& host);

} // namespace tsr
