#include "plugins/http/HttpTlsSetup.h"

#include "plugins/http/CertificateDer.h"
#include "plugins/http/ClientCredential.h"
#include "plugins/http/HttpTrustSettings.h"
#include "plugins/http/SecurityPolicy.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace tsr {

namespace {

// What the verification callback of one connection needs; owned by the SSL_CTX through
// its extra data, so it lives exactly as long as the context (which may outlive the
// request that opened the connection).
struct VerifyContext {
    std::shared_ptr<const SecurityPolicy> policy;
    std::string host;
};

void freeVerifyContext(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*)
{
    delete static_cast<VerifyContext*>(pointer);
}

int verifyContextIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, freeVerifyContext);
    return index;
}

// Replaces OpenSSL's own chain verification: the policy decides alone.
int verifyServerChain(X509_STORE_CTX* storeContext, void* argument)
{
    const auto* context = static_cast<const VerifyContext*>(argument);
    std::vector<Bytes> chain;
    bool accepted = false;
    try {
        if (X509* leaf = X509_STORE_CTX_get0_cert(storeContext); leaf && appendDer(chain, leaf)) {
            bool complete = true;
            STACK_OF(X509)* untrusted = X509_STORE_CTX_get0_untrusted(storeContext);
            for (int i = 0; complete && untrusted && i < sk_X509_num(untrusted); ++i) {
                X509* certificate = sk_X509_value(untrusted, i);
                // Servers often repeat the leaf at the head of the list they send.
                if (i == 0 && X509_cmp(certificate, leaf) == 0)
                    continue;
                complete = appendDer(chain, certificate);
            }
            accepted = complete && context->policy->evaluateServerTrust(chain, context->host);
        }
    } catch (...) {
        accepted = false;
    }
    if (!accepted)
        X509_STORE_CTX_set_error(storeContext, X509_V_ERR_CERT_UNTRUSTED);
    return accepted ? 1 : 0;
}

} // namespace

bool configureTlsContext(void* sslContext, const HttpTrustSettings* trust, const std::string& host)
{
    auto* context = static_cast<SSL_CTX*>(sslContext);
    auto verify = std::make_unique<VerifyContext>();
    verify->policy = trust ? trust->securityPolicy() : SecurityPolicy::defaultPolicy();
    verify->host = host;
    if (!SSL_CTX_set_ex_data(context, verifyContextIndex(), verify.get()))
        return false;
    VerifyContext* owned = verify.release();
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context, verifyServerChain, owned);
    if (trust) {
        if (auto credential = trust->credential(); credential && !credential->applyTo(context))
            return false;
    }
    return true;
}

} // namespace tsr
