/*
 * Builds sets of pinned certificates, each kept in two forms: the raw DER bytes, which contains()
 * compares, and an OpenSSL store of those that parse. forBundle reads the files, passes them to
 * fromDer and caches the resulting set by directory.
 */
#include "plugins/http/PinnedCertificates.h"

#include "base/Log.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <openssl/x509.h>

namespace tsr {

struct PinnedCertificates::Anchors {
    X509_STORE* store = X509_STORE_new();
    ~Anchors() { X509_STORE_free(store); }
};

PinnedCertificates::PinnedCertificates()
    : m_anchors(std::make_unique<Anchors>())
{
}

PinnedCertificates::~PinnedCertificates() = default;

std::shared_ptr<const PinnedCertificates> PinnedCertificates::fromDer(std::vector<Bytes> certificates)
{
    auto set = std::make_shared<PinnedCertificates>();
    for (auto& der : certificates) {
        // A repeated certificate is kept once, in its first place.
        if (set->contains(der))
            continue;
        // d2i_X509 advances the pointer it is given, hence a separate cursor.
        const unsigned char* cursor = der.data();
        if (X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()))) {
            X509_STORE_add_cert(set->m_anchors->store, certificate);
            // The store takes a reference of its own, so ours is released here.
            X509_free(certificate);
        }
        set->m_certificates.push_back(std::move(der));
    }
    return set;
}

std::shared_ptr<const PinnedCertificates> PinnedCertificates::forBundle(const std::filesystem::path& bundleDirectory)
{
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::shared_ptr<const PinnedCertificates>> cache;
    // Held while the files are read, so simultaneous first callers share one set. An empty set is
    // cached too, and files added later go unnoticed.
    std::lock_guard lock(mutex);
    if (auto found = cache.find(bundleDirectory); found != cache.end())
        return found->second;

    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(bundleDirectory / "www" / "certificates", error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().extension() == ".cer" && it->is_regular_file(error))
            files.push_back(it->path());
    }
    // Directory iteration has no fixed order; sorting keeps the order of certificates() stable.
    std::sort(files.begin(), files.end());
    std::vector<Bytes> certificates;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        Bytes der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.bad())
            certificates.push_back(std::move(der));
    }
    auto set = fromDer(std::move(certificates));
    cache.emplace(bundleDirectory, set);
    return set;
}

bool PinnedCertificates::contains(const Bytes& der) const
{
    return std::find(m_certificates.begin(), m_certificates.end(), der) != m_certificates.end();
}

void* PinnedCertificates::anchorStore() const
{
    return m_anchors->store;
}

} // namespace tsr
