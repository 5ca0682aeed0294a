/*
 * Makes short-lived keys and certificates with OpenSSL and points this process's trust settings at
 * one of the roots. makeIdentity fills in a certificate and signs it with the issuer's key, or
 * with its own when there is no issuer, and the resulting TestIdentity owns both objects. The
 * TestPki constructor builds issuers before the certificates they sign, then writes the root to a
 * PEM file and names that file in the environment.
 */
#include "TestPki.h"

#include <cstdlib>
#include <fstream>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <unistd.h>

namespace tsr::testing {

namespace {

// Appends one extension, with its value in OpenSSL's configuration syntax. The context supplies
// the certificate and its issuer for values that are computed from them, such as "hash".
void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension)
        throw std::runtime_error("bad certificate extension " + value);
    // X509_add_ext stores a copy, so the extension made here still has to be freed.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

} // namespace

// Takes ownership of both pointers; the destructor frees them.
TestIdentity::TestIdentity(EVP_PKEY* key, X509* certificate)
    : m_key(key)
    , m_certificate(certificate)
{
}

TestIdentity::~TestIdentity()
{
    X509_free(m_certificate);
    EVP_PKEY_free(m_key);
}

Bytes TestIdentity::der() const
{
    // A null output only asks for the length. The second call moves the pointer it is given past
    // the written bytes, hence the separate cursor.
    const int length = i2d_X509(m_certificate, nullptr);
    Bytes der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    i2d_X509(m_certificate, &cursor);
    return der;
}

std::string TestIdentity::pem() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, m_certificate);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // The data still belongs to the BIO, so it is copied before the BIO is freed.
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return text;
}

// The issuer is only borrowed for the call: its name is copied and its key signs.
std::unique_ptr<TestIdentity> makeIdentity(const CertificateTemplate& wanted)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    if (!key || !certificate)
        throw std::runtime_error("OpenSSL could not make a key");
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate, 2);
    // Each certificate gets its own serial, the first one 1001, so two from the same issuer can be
    // told apart.
    static long serial = 1000;
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), ++serial);
    // Validity starts an hour back, which tolerates small clock differences, and ends 30 days from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600L * 24 * 30);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(wanted.commonName.c_str()), -1, -1, 0);
    // A self-signed certificate is its own issuer, so its subject must be filled in before the
    // issuer name is copied from it.
    X509* issuerCertificate = wanted.issuer ? wanted.issuer->certificate() : certificate;
    EVP_PKEY* issuerKey = wanted.issuer ? wanted.issuer->key() : key;
    X509_set_issuer_name(certificate, X509_get_subject_name(issuerCertificate));

    addExtension(certificate, issuerCertificate, NID_basic_constraints, wanted.isCA ? "critical,CA:TRUE" : "critical,CA:FALSE");
    // The identifier is a hash of the public key, so the key must already be set.
    addExtension(certificate, issuerCertificate, NID_subject_key_identifier, "hash");
    if (wanted.isCA) {
        addExtension(certificate, issuerCertificate, NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature");
    } else {
        addExtension(certificate, issuerCertificate, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(certificate, issuerCertificate, NID_ext_key_usage, wanted.clientAuth ? "clientAuth" : "serverAuth");
    }
    std::string alternativeNames;
    for (const auto& dns : wanted.dnsNames)
        alternativeNames += (alternativeNames.empty() ? "" : ",") + std::string("DNS:") + dns;
    for (const auto& ip : wanted.ipAddresses)
        alternativeNames += (alternativeNames.empty() ? "" : ",") + std::string("IP:") + ip;
    if (!alternativeNames.empty())
        addExtension(certificate, issuerCertificate, NID_subject_alt_name, alternativeNames);
    // The signature covers all fields and extensions, so signing comes last.
    if (!X509_sign(certificate, issuerKey, EVP_sha256()))
        throw std::runtime_error("OpenSSL could not sign a certificate");
    return std::make_unique<TestIdentity>(key, certificate);
}

Bytes makePkcs12(const TestIdentity& identity, const std::vector<const TestIdentity*>& chain, const std::string& passphrase)
{
    // The stack borrows the certificates: sk_X509_free releases the stack alone, and the
    // identities keep ownership.
    STACK_OF(X509)* others = sk_X509_new_null();
    for (const auto* certificate : chain)
        sk_X509_push(others, certificate->certificate());
    // The zeros select OpenSSL's default algorithms, iteration counts and key type.
    PKCS12* bundle = PKCS12_create(passphrase.c_str(), "client", identity.key(), identity.certificate(), others, 0, 0, 0, 0, 0);
    sk_X509_free(others);
    if (!bundle)
        throw std::runtime_error("OpenSSL could not make PKCS #12");
    const int length = i2d_PKCS12(bundle, nullptr);
    Bytes bytes(static_cast<std::size_t>(length));
    unsigned char* cursor = bytes.data();
    i2d_PKCS12(bundle, &cursor);
    PKCS12_free(bundle);
    return bytes;
}

TestPki& TestPki::shared()
{
    // Built on the first call and destroyed at normal process exit, when the destructor removes
    // the directory.
    static TestPki pki;
    return pki;
}

TestPki::TestPki()
{
    // The fields are common name, DNS names, IP addresses, CA flag, issuer and client use. Each
    // issuer must exist before the lines that pass its pointer.
    root = makeIdentity({ "Tessara Test Root", {}, {}, true, nullptr });
    intermediate = makeIdentity({ "Tessara Test Intermediate", {}, {}, true, root.get() });
    server = makeIdentity({ "localhost", { "localhost" }, { "127.0.0.1" }, false, intermediate.get() });
    wrongHost = makeIdentity({ "other.example", { "other.example" }, {}, false, intermediate.get() });
    selfSigned = makeIdentity({ "localhost", { "localhost" }, { "127.0.0.1" }, false, nullptr });
    strangerRoot = makeIdentity({ "Stranger Root", {}, {}, true, nullptr });
    clientRoot = makeIdentity({ "Tessara Client Root", {}, {}, true, nullptr });
    client = makeIdentity({ "Test Client", {}, {}, false, clientRoot.get(), true });

    // The "system" trusts exactly the test root: OpenSSL reads SSL_CERT_FILE and
    // SSL_CERT_DIR when the plugin first builds its system store.
    m_directory = std::filesystem::temp_directory_path() / ("tsr-http-pki-" + std::to_string(::getpid()));
    // The process id in the path keeps test programs running side by side apart. This call also
    // creates the parent that anchors.pem is written to.
    std::filesystem::create_directories(m_directory / "empty");
    const auto anchors = m_directory / "anchors.pem";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // environment names it.
    std::ofstream(anchors) << root->pem();
    ::setenv("SSL_CERT_FILE", anchors.c_str(), 1);
    ::setenv("SSL_CERT_DIR", (m_directory / "empty").c_str(), 1);
}

TestPki::~TestPki()
{
    // The overload with an error code reports failure without throwing, which a destructor must
    // not do.
    std::error_code error;
    std::filesystem::remove_all(m_directory, error);
}

} // namespace tsr::testing
