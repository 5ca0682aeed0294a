#include "plugins/http/SecurityPolicy.h"

#include "plugins/http/CertificateDer.h"
#include "plugins/http/PinnedCertificates.h"

#include <arpa/inet.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace tsr {

namespace {

struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct X509StackDeleter {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
struct StoreContextDeleter {
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackDeleter>;

X509_STORE* systemStore()
{
    // Built once and never freed: handshakes may use it until the process ends. OpenSSL's
    // stores are safe to verify against from several threads.
    static X509_STORE* store = [] {
        X509_STORE* created = X509_STORE_new();
        X509_STORE_set_default_paths(created);
        return created;
    }();
    return store;
}

bool isIpAddress(const std::string& host)
{
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

struct ParsedChain {
    X509Ptr leaf;
    X509StackPtr untrusted { sk_X509_new_null() };
};

std::optional<ParsedChain> parseChain(const std::vector<Bytes>& chain)
{
    if (chain.empty())
        return std::nullopt;
    ParsedChain parsed;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const unsigned char* cursor = chain[i].data();
        X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(chain[i].size())));
        if (!certificate)
            return std::nullopt;
        if (i == 0)
            parsed.leaf = std::move(certificate);
        else if (sk_X509_push(parsed.untrusted.get(), certificate.get()))
            certificate.release();
    }
    return parsed;
}

// One evaluation of the chain against a set of anchors, as a server certificate for the
// host when one is given. On success the built chain (anchor included) is returned as DER.
std::optional<std::vector<Bytes>> evaluate(const ParsedChain& chain, X509_STORE* anchors, const std::string* host,
    bool anchorsMayBeIntermediates)
{
    std::unique_ptr<X509_STORE_CTX, StoreContextDeleter> context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), anchors, chain.leaf.get(), chain.untrusted.get()) != 1)
        return std::nullopt;
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(parameters, X509_PURPOSE_SSL_SERVER);
    if (anchorsMayBeIntermediates)
        X509_VERIFY_PARAM_set_flags(parameters, X509_V_FLAG_PARTIAL_CHAIN);
    if (host) {
        const int set = isIpAddress(*host) ? X509_VERIFY_PARAM_set1_ip_asc(parameters, host->c_str())
                                           : X509_VERIFY_PARAM_set1_host(parameters, host->c_str(), host->size());
        if (set != 1)
            return std::nullopt;
    }
    if (X509_verify_cert(context.get()) != 1)
        return std::nullopt;
    std::vector<Bytes> built;
    STACK_OF(X509)* verified = X509_STORE_CTX_get0_chain(context.get());
    for (int i = 0; i < sk_X509_num(verified); ++i) {
        if (!appendDer(built, sk_X509_value(verified, i)))
            return std::nullopt;
    }
    return built;
}

} // namespace

void SecurityPolicy::loadSystemTrustStore()
{
    systemStore();
}

SecurityPolicy::SecurityPolicy(SSLPinningMode mode, std::shared_ptr<const PinnedCertificates> pinned)
    : m_mode(mode)
    , m_pinned(pinned ? std::move(pinned) : PinnedCertificates::fromDer({}))
{
}

std::shared_ptr<const SecurityPolicy> SecurityPolicy::defaultPolicy()
{
    static const auto policy = std::make_shared<const SecurityPolicy>(SSLPinningMode::None, nullptr);
    return policy;
}

bool SecurityPolicy::evaluateServerTrust(const std::vector<Bytes>& chain, const std::string& host) const
{
    if (m_mode == SSLPinningMode::None && m_allowInvalidCertificates)
        return true;
    const auto parsed = parseChain(chain);
    if (!parsed)
        return false;
    // With domain validation the chain must be good for this host; without it, any
    // server certificate that chains up will do.
    const std::string* checkedHost = m_validatesDomainName ? &host : nullptr;

    const bool systemTrusts = evaluate(*parsed, systemStore(), checkedHost, false).has_value();
    if (m_mode == SSLPinningMode::None)
        return systemTrusts;
    if (!systemTrusts && !m_allowInvalidCertificates)
        return false;

    // Certificate pinning: the pinned certificates become the only anchors, and the chain
    // they build must hold one of them.
    const auto pinnedChain
        = evaluate(*parsed, static_cast<X509_STORE*>(m_pinned->anchorStore()), checkedHost, true);
    if (!pinnedChain)
        return false;
    for (auto it = pinnedChain->rbegin(); it != pinnedChain->rend(); ++it) {
        if (m_pinned->contains(*it))
            return true;
    }
    return false;
}

} // namespace tsr
