/*
 * Runs a loopback HTTP server that plays an OpenID Connect provider, for a code flow with PKCE and
 * for Apple's combined code and id_token flow. In the code flow, the authorize route files a code,
 * the token route trades it for tokens, and the refresh, userinfo and revoke requests look those
 * tokens up. The behaviour to imitate arrives in login_hint and stays with the grant and its
 * refresh token, so a test picks a fault through the request itself. Handlers run on server
 * threads and share the record and the token maps with the test thread under one mutex.
 */
#include "MockProvider.h"

#include "plugins/signin/oidc/Base64Url.h"
#include "plugins/signin/oidc/OAuthHttp.h"
#include "plugins/signin/oidc/Pkce.h"

#include <chrono>
#include <httplib.h>
#include <stdexcept>

namespace tsr::signin_testing {

namespace {

long long nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Works in one pass over the input, so an ampersand it inserts is not escaped again: a"& becomes
// a&quot;&amp;. Single quotes are left alone, which is enough only because the page below puts its
// attributes in double quotes.
std::string htmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

void json(httplib::Response& response, const Value& value, int status = 200)
{
    response.status = status;
    response.set_content(value.dump(), "application/json");
}

// Keys are made once per process: RSA keys take a while to make, and every provider of a
// test program may sign with the same ones.
const TestSigningKey& sharedKey(int which)
{
    // The constructor picks keys by position: 0 and 1 are published, 2 is not, 3 is published
    // later. A new key belongs at the end, and an index must stay within the list because it is
    // not checked. The static list is built on first use, and its references stay valid until the
    // program ends.
    static const std::vector<TestSigningKey> keys { TestSigningKey::rsa("rsa-1"), TestSigningKey::ec("ec-1"),
        // Not published, under the published key's id: its signatures must not verify.
        TestSigningKey::rsa("rsa-1"),
        // Published from the moment a token is first signed with it.
        TestSigningKey::rsa("rsa-2") };
    return keys[which];
}

} // namespace

Fields parseFields(const std::string& text)
{
    // Text that cannot be decoded becomes an empty field list, so a handler sees its required
    // values as missing and refuses the request in the usual way.
    auto fields = oidc::formDecode(text);
    return fields ? *fields : Fields {};
}

std::optional<std::string> fieldValue(const Fields& fields, const std::string& name) { return oidc::formValue(fields, name); }

MockProvider::MockProvider(std::string clientId, std::string redirectURI)
    : m_clientId(std::move(clientId))
    , m_redirectURI(std::move(redirectURI))
    , m_rsa(sharedKey(0))
    , m_ec(sharedKey(1))
    , m_unpublished(sharedKey(2))
    , m_rotated(sharedKey(3))
    , m_server(std::make_unique<httplib::Server>())
{
    m_server->set_tcp_nodelay(true);
    // Routes are in place before the server listens, and binding comes before listening so that
    // m_port, which issuer() builds on, is known before the first request.
    installRoutes();
    m_port = m_server->bind_to_any_port("127.0.0.1");
    // Thrown before the thread is started, so no running thread is left behind.
    if (m_port <= 0)
        throw std::runtime_error("no loopback port");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Waits until the server runs, so a test can connect as soon as the constructor returns, and a
    // destructor called right away has a running server to stop.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

MockProvider::~MockProvider()
{
    // Stopping makes listen_after_bind return, and only then can the join finish. The thread must
    // end before the members its handlers use are destroyed.
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

// Contains the port picked at run time, so it differs between instances. It takes no lock, which
// lets handlers that already hold the mutex call it.
std::string MockProvider::issuer() const { return "http://127.0.0.1:" + std::to_string(m_port); }
std::string MockProvider::discoveryURL() const { return issuer() + "/.well-known/openid-configuration"; }

void MockProvider::setAppleBehaviour(AppleBehaviour behaviour)
{
    std::lock_guard lock(m_mutex);
    m_appleBehaviour = behaviour;
}

void MockProvider::failNextTokenRequest(int status, std::string body)
{
    std::lock_guard lock(m_mutex);
    // Applies to one token request, which resets it. A second call before that request replaces
    // the first failure and does not queue behind it.
    m_nextTokenFailure = std::make_pair(status, std::move(body));
}

MockProvider::Record MockProvider::record() const
{
    // Returns a copy made under the lock, so the caller can read it while handlers go on writing.
    // A test that waits for a change must call this again each time.
    std::lock_guard lock(m_mutex);
    return m_record;
}

std::vector<std::string> MockProvider::liveRefreshTokens() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> live;
    // Revoked tokens stay in the map with a flag, so they have to be filtered out here.
    for (const auto& [token, refresh] : m_refreshTokens) {
        if (!refresh.revoked)
            live.push_back(token);
    }
    return live;
}

std::string MockProvider::issue(const std::string& prefix)
{
    // The caller must hold the mutex, since this writes to the shared record. Values made here
    // also join the secrets that tests search the logs for, so new kinds of token should be made
    // through this method.
    std::string value = prefix + oidc::randomURLSafeText(24);
    m_record.secrets.insert(value);
    return value;
}

Value MockProvider::claimsFor(const std::string& behaviour, const std::string& clientId, const std::optional<std::string>& audience,
    const std::optional<std::string>& nonce) const
{
    // Starts from valid claims and lets the named behaviour spoil them at the end, where the
    // override wins. A name not handled here leaves the claims valid.
    const long long now = nowSeconds();
    Value claims = {
        { "iss", issuer() },
        { "aud", audience ? *audience : clientId },
        { "sub", "109876543210" },
        { "iat", now },
        { "exp", now + 3600 },
    };
    // With an audience, aud names that other party and azp names the client that asked. Without
    // one, aud is the client itself and azp is left out.
    if (audience)
        claims["azp"] = clientId;
    // Tokens from a refresh have no nonce, because no authorization request precedes them.
    if (nonce)
        claims["nonce"] = *nonce;
    // This behaviour leaves the profile out of the token, so a client can get it only from the
    // userinfo route.
    if (behaviour != "userinfo-profile") {
        claims["email"] = "ada@example.com";
        claims["email_verified"] = true;
        claims["name"] = "Ada Lovelace";
        claims["given_name"] = "Ada";
        claims["family_name"] = "Lovelace";
        claims["picture"] = "https://lh3.googleusercontent.com/a/ada-photo=s96-c";
    }
    if (behaviour == "wrong-audience")
        claims["aud"] = "someone-else.apps.googleusercontent.com";
    if (behaviour == "wrong-nonce")
        claims["nonce"] = "not-the-nonce";
    // Both times move back together: with now at 10000, iat is 2800 and exp is 6400, a token that
    // lived one hour and ended an hour ago.
    if (behaviour == "expired") {
        claims["iat"] = now - 7200;
        claims["exp"] = now - 3600;
    }
    if (behaviour == "wrong-issuer")
        claims["iss"] = "https://issuer.example.invalid";
    return claims;
}

std::string MockProvider::idTokenFor(const std::string& behaviour, const Value& claims)
{
    std::string token;
    // Only behaviours about signatures are handled here; other names, the empty one included, get
    // the normal RSA key. The caller must hold the mutex, as this writes to the record and may set
    // the rotation flag.
    if (behaviour == "es256")
        token = m_ec.sign(claims);
    else if (behaviour == "bad-signature")
        token = m_unpublished.sign(claims);
    else if (behaviour == "rotated-key") {
        // From now on the jwks route also lists the new key. A client that fetched the key set
        // earlier does not know it and has to fetch again to verify this token.
        m_rotatedPublished = true;
        token = m_rotated.sign(claims);
    } else
        token = m_rsa.sign(claims);
    m_record.secrets.insert(token);
    return token;
}

void MockProvider::installRoutes()
{
    auto& server = *m_server;
    server.Get("/.well-known/openid-configuration", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(m_mutex);
        // Fetches are counted so that a test can tell how often a client asked.
        ++m_record.discoveryFetches;
        const std::string base = issuer();
        // The endpoints are built from the bound port, so a client has to read them from here.
        // Offering "plain" beside "S256" tests the client's choice, as the authorize route records
        // a violation for anything but S256.
        json(response, {
            { "issuer", base },
            { "authorization_endpoint", base + "/authorize" },
            { "token_endpoint", base + "/token" },
            { "userinfo_endpoint", base + "/userinfo" },
            { "revocation_endpoint", base + "/revoke" },
            { "jwks_uri", base + "/jwks" },
            { "code_challenge_methods_supported", { "plain", "S256" } },
            { "id_token_signing_alg_values_supported", { "RS256", "ES256" } },
        });
    });

    server.Get("/jwks", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(m_mutex);
        ++m_record.keySetFetches;
        Value keys = Value::array({ m_rsa.publicJwk(), m_ec.publicJwk() });
        if (m_rotatedPublished)
            keys.push_back(m_rotated.publicJwk());
        json(response, { { "keys", keys } });
    });

    server.Get("/authorize", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(m_mutex);
        const auto query = request.target.find('?') == std::string::npos ? std::string() : request.target.substr(request.target.find('?') + 1);
        const Fields fields = parseFields(query);
        // Recorded before the checks, so refused requests can be inspected too.
        m_record.authorizations.push_back(fields);
        // A missing field and an empty one look the same to the checks below.
        const auto value = [&](const char* name) { return fieldValue(fields, name).value_or(""); };
        const std::string responseType = value("response_type");
        // Answered with a plain 400 and not a redirect, because the return URL itself may be the
        // part that is wrong.
        if (value("client_id") != m_clientId || value("redirect_uri") != m_redirectURI || value("state").empty() || value("nonce").empty()) {
            m_record.violations.push_back("authorize: unknown client, return URL, or no state or nonce");
            response.status = 400;
            response.set_content("bad request", "text/plain");
            return;
        }
        const std::string state = value("state");
        if (responseType == "code") {
            // The added spaces make the search match whole words: " openid email " contains "
            // openid ", while a scope such as "openidx" does not.
            const std::string scope = " " + value("scope") + " ";
            // A SHA-256 digest has 32 bytes, which is 43 characters in Base64url without padding.
            // A breach is only recorded and the flow goes on, so tests have to look at the
            // violations.
            if (value("code_challenge_method") != "S256" || value("code_challenge").size() != 43 || scope.find(" openid ") == std::string::npos)
                m_record.violations.push_back("authorize: no S256 challenge or no openid scope");
            std::string location;
            // Even a cancelled sign-in returns the state, so the client can match the answer to
            // its request.
            if (value("login_hint") == "cancel") {
                location = m_redirectURI + "?" + oidc::formEncode({ { "error", "access_denied" }, { "state", state } });
            } else {
                const std::string code = issue("code-");
                // Keeps what the token request must later match, the redirect URI and the
                // challenge, along with the nonce and behaviour needed for the id token.
                m_codes[code] = Grant { m_clientId, m_redirectURI, value("code_challenge"), value("nonce"), value("login_hint"), std::nullopt };
                location = m_redirectURI + "?" + oidc::formEncode({ { "state", state }, { "code", code }, { "scope", value("scope") } });
            }
            response.status = 302;
            response.set_header("Location", location);
            return;
        }
        if (responseType != "code id_token") {
            m_record.violations.push_back("authorize: unsupported response_type");
            response.status = 400;
            return;
        }
        // Sign in with Apple's web flow.
        const std::string mode = value("response_mode");
        const std::string scope = value("scope");
        if (!scope.empty() && mode != "form_post")
            m_record.violations.push_back("authorize: response_mode must be form_post when name or email scope is requested");
        oidc::FormFields answer;
        if (m_appleBehaviour == AppleBehaviour::Cancel) {
            answer = { { "error", "user_cancelled_authorize" }, { "state", state } };
        } else {
            const long long now = nowSeconds();
            Value claims = { { "iss", issuer() }, { "aud", m_clientId }, { "sub", "001234.5e6f7a8b9c.0042" }, { "iat", now },
                { "exp", now + 600 }, { "nonce", value("nonce") }, { "nonce_supported", true } };
            // The email claims appear only when the email scope was asked for, matched as a whole
            // word like openid above.
            if ((" " + scope + " ").find(" email ") != std::string::npos) {
                claims["email"] = "grace@privaterelay.appleid.com";
                claims["is_private_email"] = true;
            }
            // This code is not filed in m_codes, so the token route would refuse it; the id_token
            // is sent along directly.
            const std::string code = issue("apple-code-");
            answer = { { "state", state }, { "code", code }, { "id_token", idTokenFor("", claims) } };
            // The user field is JSON beside the token and not part of its signed claims. Its
            // address differs from the one in the token, so a test can tell which source a client
            // used.
            if (!scope.empty())
                answer.emplace_back("user", R"({"name":{"firstName":"Grace","lastName":"Hopper"},"email":"grace@example.com"})");
        }
        if (mode == "form_post") {
            std::string inputs;
            // Escaping is needed because the user field is JSON: its double quotes would otherwise
            // end the value attribute early.
            for (const auto& [name, field] : answer)
                inputs += "<input type=\"hidden\" name=\"" + htmlEscape(name) + "\" value=\"" + htmlEscape(field) + "\">\n";
            // Asked for the name alone, the page waits for the user to press its button.
            const bool show = m_appleBehaviour == AppleBehaviour::ShowPage || scope == "name";
            // The page posts the hidden fields to the return URL. Unless it is to be shown, a
            // script submits the form as soon as it loads; otherwise the button does.
            const std::string body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Sign in</title>"
                                     "<style>body{font-family:sans-serif;margin:3em;text-align:center}"
                                     "button{font-size:1.2em;padding:.6em 2em;border-radius:8px;border:0;background:#111;color:#fff}</style>"
                                     "</head><body><h1>Use your Apple ID</h1><p>Test provider on this machine</p>"
                                     "<form method=\"post\" action=\""
                + htmlEscape(m_redirectURI) + "\">\n" + inputs + "<button type=\"submit\">Continue</button></form>"
                + (show ? std::string() : std::string("<script>document.forms[0].submit();</script>")) + "</body></html>";
            response.set_content(body, "text/html; charset=utf-8");
            return;
        }
        // Without form_post the answer goes into the fragment, which a browser does not send to a
        // server.
        response.status = 302;
        response.set_header("Location", m_redirectURI + "#" + oidc::formEncode(answer));
    });

    server.Post("/token", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(m_mutex);
        const Fields fields = parseFields(request.body);
        m_record.tokenRequests.push_back(fields);
        const auto value = [&](const char* name) { return fieldValue(fields, name).value_or(""); };
        // Noted before anything can fail, so the log checks cover the verifier of a refused
        // request as well.
        if (auto verifier = fieldValue(fields, "code_verifier"))
            m_record.secrets.insert(*verifier);
        // Comes before the checks and leaves the code unused, so a client may retry with the same
        // code after the forced failure.
        if (m_nextTokenFailure) {
            response.status = m_nextTokenFailure->first;
            response.set_content(m_nextTokenFailure->second, "application/json");
            m_nextTokenFailure.reset();
            return;
        }
        // Used for requests a correct client would not send: each one is recorded as a violation
        // besides being refused with a 400.
        const auto invalidGrant = [&](const std::string& why) {
            m_record.violations.push_back("token: " + why);
            json(response, { { "error", "invalid_grant" }, { "error_description", why } }, 400);
        };
        // Tests only the start of the header, so a charset parameter after the type is accepted.
        if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
            return invalidGrant("the body is not a form");
        if (value("client_id") != m_clientId)
            return invalidGrant("unknown client");
        Value answer = { { "token_type", "Bearer" }, { "expires_in", 3599 } };
        std::string behaviour;
        std::optional<std::string> nonce;
        if (value("grant_type") == "authorization_code") {
            auto grant = m_codes.find(value("code"));
            if (grant == m_codes.end())
                return invalidGrant("unknown or used code");
            // Copied because erasing the entry invalidates the iterator. The code is used up
            // before the checks below, so a request that fails them cannot be repeated with it.
            const Grant found = grant->second;
            m_codes.erase(grant);
            if (value("redirect_uri") != found.redirectURI)
                return invalidGrant("redirect_uri differs from the authorization request");
            // Hashes the verifier and compares it with the challenge from the authorize request,
            // which shows that both came from the same client.
            if (oidc::Pkce::challengeFor(value("code_verifier")) != found.challenge)
                return invalidGrant("code_verifier does not match the challenge");
            behaviour = found.behaviour;
            nonce = found.nonce;
            const std::string refresh = issue("refresh-");
            // The behaviour is kept with the refresh token, so id tokens from later refreshes show
            // the same fault as the first.
            m_refreshTokens[refresh] = Refresh { m_clientId, behaviour, false };
            answer["refresh_token"] = refresh;
        } else if (value("grant_type") == "refresh_token") {
            auto refresh = m_refreshTokens.find(value("refresh_token"));
            // A revoked token is an ordinary case for a client to meet, so it gets the error
            // without being recorded as a violation.
            if (refresh == m_refreshTokens.end() || refresh->second.revoked) {
                json(response, { { "error", "invalid_grant" }, { "error_description", "Token has been expired or revoked." } }, 400);
                return;
            }
            // No new refresh token is issued here: the answer has none, and the client must keep
            // the one it sent.
            behaviour = refresh->second.behaviour;
        } else {
            return invalidGrant("unsupported grant_type");
        }
        std::optional<std::string> audience = fieldValue(fields, "audience");
        const std::string access = issue("access-");
        m_accessTokens[access] = behaviour;
        answer["access_token"] = access;
        answer["id_token"] = idTokenFor(behaviour, claimsFor(behaviour, m_clientId, audience, nonce));
        // An audience in the request also brings a server_code, whichever grant type was used.
        if (audience)
            answer["server_code"] = issue("server-code-");
        json(response, answer);
    });

    server.Get("/userinfo", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(m_mutex);
        ++m_record.userinfoCalls;
        const std::string authorization = request.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        // The scheme must be exactly "Bearer " with its space, and the rest must be an access
        // token issued here. The call is counted even when it is refused.
        if (authorization.rfind(prefix, 0) != 0 || !m_accessTokens.count(authorization.substr(prefix.size()))) {
            json(response, { { "error", "invalid_token" } }, 401);
            return;
        }
        json(response, {
            { "sub", "109876543210" },
            { "email", "ada@example.com" },
            { "name", "Ada Lovelace" },
            { "given_name", "Ada" },
            { "family_name", "Lovelace" },
            { "picture", "https://lh3.googleusercontent.com/a/ada-photo=s96-c" },
        });
    });

    server.Post("/revoke", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(m_mutex);
        const Fields fields = parseFields(request.body);
        const std::string token = fieldValue(fields, "token").value_or("");
        m_record.revokedTokens.push_back(token);
        // The token is flagged and not erased, so revoking it again still finds it and answers
        // 200, while a refresh with it is refused. A token unknown to both maps gets 400.
        if (auto refresh = m_refreshTokens.find(token); refresh != m_refreshTokens.end())
            refresh->second.revoked = true;
        response.status = m_refreshTokens.count(token) || m_accessTokens.count(token) ? 200 : 400;
    });
}

} // namespace tsr::signin_testing
