#pragma once

#include "base/Value.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace tsr::testing {

// A key and its certificate, made at test time with OpenSSL.
class TestIdentity {
public:
    TestIdentity(EVP_PKEY* key, X509* certificate);
    ~TestIdentity();
    TestIdentity(const TestIdentity&) = delete;
    TestIdentity& operator=(const TestIdentity&) = delete;

    EVP_PKEY* key() const { return m_key; }
    X509* certificate() const { return m_certificate; }
    Bytes der() const;
    std::string pem() const;

private:
    EVP_PKEY* m_key;
    X509* m_certificate;
};

struct CertificateTemplate {
    std::string commonName;
    std::vector<std::string> dnsNames;
    std::vector<std::string> ipAddresses;
    bool isCA = false;
    // Self-signed when null.
    const TestIdentity* issuer = nullptr;
    bool clientAuth = false;
};

std::unique_ptr<TestIdentity> makeIdentity(const CertificateTemplate& wanted);

// PKCS #12 bytes of an identity and the certificates that follow it.
Bytes makePkcs12(const TestIdentity& identity, const std::vector<const TestIdentity*>& chain, const std::string& passphrase);

// The certificates every HTTPS test uses. The root is made a system trust anchor for the
// whole test process through SSL_CERT_FILE, before anything reads the system store.
class TestPki {
public:
    static TestPki& shared();
    ~TestPki();
    // The PEM file that makes the root a system trust anchor (SSL_CERT_FILE).
    std::filesystem::path anchorsFile() const { return m_directory / "anchors.pem"; }
    std::filesystem::path emptyDirectory() const { return m_directory / "empty"; }

    std::unique_ptr<TestIdentity> root;          // trusted by the "system"
    std::unique_ptr<TestIdentity> intermediate;  // issued by root
    std::unique_ptr<TestIdentity> server;        // localhost + 127.0.0.1, issued by intermediate
    std::unique_ptr<TestIdentity> wrongHost;     // other.example only, issued by intermediate
    std::unique_ptr<TestIdentity> selfSigned;    // localhost + 127.0.0.1, its own issuer
    std::unique_ptr<TestIdentity> strangerRoot;  // a CA nobody trusts
    std::unique_ptr<TestIdentity> clientRoot;    // issues client certificates
    std::unique_ptr<TestIdentity> client;        // a client identity, issued by clientRoot

private:
    TestPki();
    std::filesystem::path m_directory;
};

} // namespace tsr::testing
