#pragma once

#include "TestSigningKey.h"
#include "base/Value.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace tsr::signin_testing {

using Fields = std::vector<std::pair<std::string, std::string>>;

// An OpenID Connect provider on 127.0.0.1 for tests, run on its own thread: discovery
// document, authorization endpoint, token endpoint (authorization code with PKCE S256,
// refresh tokens), key set, userinfo and revocation. It checks what a real provider checks
// and records what it was sent and what it issued.
//
// Google-style sign-ins (response_type=code) pick their behaviour by login_hint:
//   (none or any other)  an ID token with the full profile, RS256
//   "es256"              signed with the P-256 key
//   "cancel"             the user refuses: error=access_denied
//   "bad-signature"      signed by a key the provider does not publish (with a published kid)
//   "wrong-audience"     "aud" is another client
//   "wrong-nonce"        "nonce" is not the request's
//   "expired"            issued two hours ago, expired an hour ago
//   "wrong-issuer"       "iss" is another provider
//   "userinfo-profile"   the ID token carries no profile; the userinfo endpoint does
//   "rotated-key"        signed by a key published only from the moment it is first used
// Apple-style sign-ins (response_type "code id_token") answer by form post or fragment, as
// the request's response_mode says, with the "user" field when a scope was asked for. The
// form-post page submits itself, except when only the name was asked for: then it waits
// for its "Continue" button. The Apple behaviour is set with setAppleBehaviour().
class MockProvider {
public:
    enum class AppleBehaviour { Approve, Cancel, ShowPage };

    // clientId: the only client the provider knows; redirectURI: its registered return.
    MockProvider(std::string clientId, std::string redirectURI);
    ~MockProvider();
    MockProvider(const MockProvider&) = delete;
    MockProvider& operator=(const MockProvider&) = delete;

    std::string issuer() const;
    std::string discoveryURL() const;
    int port() const { return m_port; }

    void setAppleBehaviour(AppleBehaviour behaviour);
    // Answers the token endpoint with this HTTP status and body instead (once).
    void failNextTokenRequest(int status, std::string body);

    struct Record {
        std::vector<Fields> authorizations;
        std::vector<Fields> tokenRequests;
        std::vector<std::string> revokedTokens;
        int userinfoCalls = 0;
        int keySetFetches = 0;
        int discoveryFetches = 0;
        // Requests that broke the protocol (what a real provider would refuse), with why.
        std::vector<std::string> violations;
        // Every code, token and verifier that passed through the provider.
        std::set<std::string> secrets;
    };
    Record record() const;
    // The refresh tokens issued and not revoked.
    std::vector<std::string> liveRefreshTokens() const;

private:
    struct Grant {
        std::string clientId;
        std::string redirectURI;
        std::string challenge;
        std::string nonce;
        std::string behaviour;
        std::optional<std::string> audience;
    };
    struct Refresh {
        std::string clientId;
        std::string behaviour;
        bool revoked = false;
    };

    void installRoutes();
    Value claimsFor(const std::string& behaviour, const std::string& clientId, const std::optional<std::string>& audience,
        const std::optional<std::string>& nonce) const;
    std::string idTokenFor(const std::string& behaviour, const Value& claims);
    std::string issue(const std::string& prefix);

    std::string m_clientId;
    std::string m_redirectURI;
    const TestSigningKey& m_rsa;
    const TestSigningKey& m_ec;
    const TestSigningKey& m_unpublished;
    const TestSigningKey& m_rotated;
    bool m_rotatedPublished = false;
    AppleBehaviour m_appleBehaviour = AppleBehaviour::Approve;
    std::optional<std::pair<int, std::string>> m_nextTokenFailure;

    mutable std::mutex m_mutex;
    Record m_record;
    std::map<std::string, Grant> m_codes;
    std::map<std::string, Refresh> m_refreshTokens;
    std::map<std::string, std::string> m_accessTokens;

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

// The fields of a form-encoded or query text.
Fields parseFields(const std::string& text);
std::optional<std::string> fieldValue(const Fields& fields, const std::string& name);

} // namespace tsr::signin_testing
