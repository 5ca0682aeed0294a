/*
 * Turns PKCS #12 bytes into OpenSSL objects and installs them on TLS contexts. importPkcs12 hands
 * out an instance only when both key and certificate are set, so subject and applyTo use them
 * unchecked. The chain may be null, which chainLength and applyTo test for.
 */
#include "plugins/http/ClientCredential.h"

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace tsr {

struct ClientCredential::Impl {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;

    // These calls accept null, so a half-filled import is released too.
    ~Impl()
    {
        EVP_PKEY_free(key);
        X509_free(certificate);
        sk_X509_pop_free(chain, X509_free);
    }
};

ClientCredential::ClientCredential()
    : m_impl(std::make_unique<Impl>())
{
}

ClientCredential::~ClientCredential() = default;

std::shared_ptr<const ClientCredential> ClientCredential::importPkcs12(const Bytes& pkcs12,
    const std::optional<std::string>& passphrase)
{
    const unsigned char* cursor = pkcs12.data();
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> bundle(
        d2i_PKCS12(nullptr, &cursor, static_cast<long>(pkcs12.size())), PKCS12_free);
    if (!bundle) {
        ERR_clear_error();
        return nullptr;
    }
    // The constructor is private, so make_shared cannot be used.
    std::shared_ptr<ClientCredential> credential(new ClientCredential());
    auto& impl = *credential->m_impl;
    const int parsed = PKCS12_parse(bundle.get(), passphrase ? passphrase->c_str() : nullptr, &impl.key, &impl.certificate, &impl.chain);
    // Errors stay on this thread's OpenSSL queue otherwise and would be blamed on the next
    // handshake made here.
    ERR_clear_error();
    if (parsed != 1 || !impl.key || !impl.certificate)
        return nullptr;
    return credential;
}

std::size_t ClientCredential::chainLength() const
{
    return m_impl->chain ? static_cast<std::size_t>(sk_X509_num(m_impl->chain)) : 0;
}

std::string ClientCredential::subject() const
{
    char buffer[512] = {};
    // A subject longer than 511 characters is cut to fit.
    X509_NAME_oneline(X509_get_subject_name(m_impl->certificate), buffer, sizeof buffer);
    return buffer;
}

bool ClientCredential::applyTo(void* sslContext) const
{
    auto* context = static_cast<SSL_CTX*>(sslContext);
    // Certificate first: OpenSSL then refuses a private key that does not match it.
    if (SSL_CTX_use_certificate(context, m_impl->certificate) != 1 || SSL_CTX_use_PrivateKey(context, m_impl->key) != 1)
        return false;
    for (int i = 0; m_impl->chain && i < sk_X509_num(m_impl->chain); ++i) {
        // add1 takes its own reference, so this credential keeps its chain and can be applied to
        // further contexts.
        if (SSL_CTX_add1_chain_cert(context, sk_X509_value(m_impl->chain, i)) != 1)
            return false;
    }
    return true;
}

} // namespace tsr
