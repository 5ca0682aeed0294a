// The OpenID Connect client's pieces on their own: Base64url, PKCE, key sets, signatures,
// ID token claims, discovery documents, form texts, picture addresses and return URLs.

#include "support/TestSigningKey.h"
#include "plugins/signin/GoogleSignInUser.h"
#include "plugins/signin/SignInWindow.h"
#include "plugins/signin/oidc/Base64Url.h"
#include "plugins/signin/oidc/IdTokenClaims.h"
#include "plugins/signin/oidc/JsonWebKeySet.h"
#include "plugins/signin/oidc/JsonWebToken.h"
#include "plugins/signin/oidc/OAuthHttp.h"
#include "plugins/signin/oidc/Pkce.h"
#include "plugins/signin/oidc/ProviderMetadata.h"
#include "plugins/signin/oidc/SignInError.h"

#include <gtest/gtest.h>

using namespace tsr;
using namespace tsr::oidc;
using tsr::signin_testing::TestSigningKey;

namespace {

// Made on first use and then shared by the tests, which saves repeated RSA key generation. It also
// matters for correctness: another call of TestSigningKey::rsa("rsa-1") gives a different key
// under the same id, which is how the impostor below is made.
const TestSigningKey& rsaKey()
{
    static const TestSigningKey key = TestSigningKey::rsa("rsa-1");
    return key;
}
const TestSigningKey& ecKey()
{
    static const TestSigningKey key = TestSigningKey::ec("ec-1");
    return key;
}

// Wraps the list in the {"keys": ...} document that parse() expects. It uses EXPECT because
// GoogleTest's ASSERT macros work only in functions returning void.
JsonWebKeySet keySet(const Value& keys)
{
    auto set = JsonWebKeySet::parse(Value { { "keys", keys } });
    EXPECT_TRUE(set.ok());
    return set.value();
}

// Follows the path a received token takes: parse it, let its key id and algorithm narrow down the
// keys, then try the signature with each one left. False can mean that the text was malformed,
// that no key qualified or that no signature matched, so a test that cares which has to check it
// separately.
bool verifies(const std::string& compact, const JsonWebKeySet& keys)
{
    auto token = JsonWebToken::parse(compact);
    if (!token)
        return false;
    for (const JsonWebKey* key : keys.candidates(token->keyId(), token->algorithm())) {
        if (token->verifySignature(*key))
            return true;
    }
    return false;
}

} // namespace

TEST(Base64Url, RoundTripsAndRefusesTheStandardAlphabetAndPadding)
{
    // The first three bytes split into the six-bit values 62, 63, 62, 63, the two places where
    // this alphabet differs from the standard one: "-" and "_" instead of "+" and "/". The
    // remaining two bytes need three characters and would take one "=" of padding, which is left
    // off.
    const Bytes bytes { 0xfb, 0xff, 0xbf, 0x00, 0x3e };
    EXPECT_EQ(base64UrlEncode(bytes), "-_-_AD4");
    EXPECT_EQ(base64UrlDecode("-_-_AD4"), bytes);
    EXPECT_EQ(base64UrlDecode(""), Bytes {});
    // In order: the standard alphabet, padding, a lone character, a blank and a line break. A lone
    // character carries 6 bits, too few for a byte. Each is refused as a whole; nothing is skipped
    // or partly decoded.
    for (const char* bad : { "+/+/AD4", "-_-_AD4=", "a", "ab cd", "ab\ncd" })
        EXPECT_FALSE(base64UrlDecode(bad).has_value()) << bad;
}

TEST(Pkce, ChallengeOfTheStandardsTestVectorAndFreshVerifiers)
{
    // The challenge is the SHA-256 digest of the verifier's text in Base64url without padding; the
    // pair comes from the PKCE standard, RFC 7636.
    EXPECT_EQ(Pkce::challengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const Pkce first = Pkce::generate();
    const Pkce second = Pkce::generate();
    // 43 is the shortest verifier the standard allows, and also what 32 bytes come to in Base64url
    // without padding: 256 bits at 6 per character, rounded up.
    EXPECT_EQ(first.verifier.size(), 43u);
    // These are the characters the standard permits in a verifier; npos means that none outside
    // them was found.
    EXPECT_EQ(first.verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"), std::string::npos);
    // The server computes the challenge again from the verifier when the code is exchanged, so a
    // pair that does not belong together would make every sign-in fail at that step.
    EXPECT_EQ(first.challenge, Pkce::challengeFor(first.verifier));
    EXPECT_NE(first.verifier, second.verifier);
}

TEST(JsonWebToken, SignaturesVerifyOnlyWithTheirKeyAndAlgorithm)
{
    const Value claims = { { "sub", "1" } };
    // Both keys are in one set, so each token has to be matched to its own key by id and
    // algorithm.
    const auto keys = keySet(Value::array({ rsaKey().publicJwk(), ecKey().publicJwk() }));
    const std::string rs256 = rsaKey().sign(claims);
    const std::string es256 = ecKey().sign(claims);
    EXPECT_TRUE(verifies(rs256, keys));
    EXPECT_TRUE(verifies(es256, keys));

    // One changed character of the payload.
    std::string tampered = rs256;
    // Points at the third character of the payload, well away from its end: the last character of
    // a Base64url text can hold unused bits, and changing those might leave the bytes as they
    // were. The next line picks a letter that is sure to differ and is still in the alphabet.
    const auto payload = tampered.find('.') + 3;
    tampered[payload] = tampered[payload] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(verifies(tampered, keys));

    // Signed by another key under the published key's id.
    const auto impostor = TestSigningKey::rsa("rsa-1");
    EXPECT_FALSE(verifies(impostor.sign(claims), keys));

    // An RS256 signature presented as ES256 (and the other way round) finds no key it verifies with.
    const std::string ecKeyId = "ec-1";
    EXPECT_FALSE(verifies(rsaKey().sign(claims, &ecKeyId), keys));

    // Unsigned and shared-secret tokens never verify.
    const std::string body = base64UrlEncode(claims.dump());
    // Both tokens name the published RSA key. They are tried with an empty signature and with a
    // one-byte one, so neither a missing signature nor an arbitrary one gets through.
    for (const char* algorithm : { "none", "HS256" }) {
        const std::string header = base64UrlEncode(Value({ { "alg", algorithm }, { "kid", "rsa-1" } }).dump());
        EXPECT_FALSE(verifies(header + "." + body + ".", keys)) << algorithm;
        EXPECT_FALSE(verifies(header + "." + body + "." + base64UrlEncode("x"), keys)) << algorithm;
    }
}

TEST(JsonWebToken, MalformedCompactFormsAreRefused)
{
    // A compact token has exactly three parts: "a.b" has too few and "a.b.c.d" too many. The
    // entries with "!!" and "+" put characters outside the alphabet into the header, the payload
    // and the signature in turn. "W10.e30." differs from the accepted text below in its header
    // alone.
    for (const char* text : { "", "a.b", "a.b.c.d", "!!.e30.", "e30.!!.", "W10.e30.", "e30.e30.+" }) {
        auto token = JsonWebToken::parse(text);
        EXPECT_FALSE(token.ok()) << text;
    }
    // An empty signature is not a matter of form: the text parses, and refusing the token is left
    // to the choice of key and the signature check.
    EXPECT_TRUE(JsonWebToken::parse("e30.e30.").ok());
}

TEST(JsonWebKeySet, KeepsUsableSigningKeysAndLeavesTheRestOut)
{
    // Each variant starts from a good key and changes what should disqualify it. The ids are
    // changed too, so a variant is not mistaken for a duplicate of the good key.
    Value encryption = rsaKey().publicJwk();
    encryption["use"] = "enc";
    encryption["kid"] = "enc";
    Value offCurve = ecKey().publicJwk();
    offCurve["kid"] = "off-curve";
    // Has the right length of 32 bytes for a coordinate, so the key can be refused only by
    // checking that the point lies on the curve.
    offCurve["y"] = base64UrlEncode(Bytes(32, 0x01));
    Value otherCurve = ecKey().publicJwk();
    otherCurve["kid"] = "p384";
    otherCurve["crv"] = "P-384";
    Value mismatched = rsaKey().publicJwk();
    mismatched["kid"] = "mismatched";
    // The key is RSA but claims an elliptic-curve algorithm; key type and algorithm have to agree.
    mismatched["alg"] = "ES256";
    // A 1024-bit modulus (128 bytes).
    Value weak = { { "kty", "RSA" }, { "kid", "weak" }, { "n", base64UrlEncode(Bytes(128, 0xC1)) }, { "e", "AQAB" } };

    // Nine entries, two of them usable. An unusable entry, even one that is not an object, is left
    // out without making the whole set fail, so one unfamiliar key does not shut out the others.
    const auto keys = keySet(Value::array({ rsaKey().publicJwk(), ecKey().publicJwk(), encryption, offCurve, otherCurve, mismatched, weak,
        "not a key", Value::object() }));
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_TRUE(keys.contains("rsa-1"));
    EXPECT_TRUE(keys.contains("ec-1"));
    EXPECT_EQ(keys.candidates(std::string("rsa-1"), "RS256").size(), 1u);
    // The id exists but belongs to a key for RS256. Matching the id is not enough; the algorithm
    // has to fit too.
    EXPECT_TRUE(keys.candidates(std::string("rsa-1"), "ES256").empty());
    // A token may come without a key id. The algorithm alone then selects the keys, here the
    // single EC key.
    EXPECT_EQ(keys.candidates(std::nullopt, "ES256").size(), 1u);
    EXPECT_TRUE(keys.candidates(std::nullopt, "HS256").empty());

    // Here the set as a whole is refused: the document is a list, its "keys" is not a list, or it
    // is plain text. Compare the bad entries above, which are merely left out.
    for (const Value& document : { Value::array(), Value { { "keys", "x" } }, Value("keys") })
        EXPECT_FALSE(JsonWebKeySet::parse(document).ok()) << document.dump();
}

TEST(IdTokenClaims, EachRuleRefusesWhatBreaksIt)
{
    using namespace std::chrono;
    // A fixed moment instead of the clock, so the time limits give the same result on each run.
    // The variable t below is the same moment in seconds and has to stay equal to it.
    const auto now = system_clock::time_point(seconds(1'800'000'000));
    const long long t = 1'800'000'000;
    const Value good = { { "iss", "https://accounts.google.com" }, { "aud", "client" }, { "sub", "42" }, { "iat", t - 10 },
        { "exp", t + 3600 }, { "nonce", "n-1" } };
    struct Case {
        const char* name;
        // Edits the claims, the expectations or both, starting from a pair that is accepted. A
        // refused case therefore fails because of its own change.
        std::function<void(Value&, IdTokenExpectations&)> change;
        bool accepted;
    };
    // An audience list, or a token issued for the application's server, needs an azp that names
    // this client; a single matching audience does without one, but a wrong azp is refused even
    // then. For expiry, 60 seconds past is accepted and 121 is refused, so the leeway ends
    // somewhere between. The nonce is checked only when one is expected.
    const std::vector<Case> cases {
        { "as issued", [](Value&, IdTokenExpectations&) {}, true },
        { "another issuer", [](Value& c, IdTokenExpectations&) { c["iss"] = "https://evil.example"; }, false },
        { "no issuer", [](Value& c, IdTokenExpectations&) { c.erase("iss"); }, false },
        { "another audience", [](Value& c, IdTokenExpectations&) { c["aud"] = "other"; }, false },
        { "audience list with this client and azp", [](Value& c, IdTokenExpectations&) { c["aud"] = { "other", "client" }; c["azp"] = "client"; }, true },
        { "audience list without azp", [](Value& c, IdTokenExpectations&) { c["aud"] = { "other", "client" }; }, false },
        { "azp names another party", [](Value& c, IdTokenExpectations&) { c["azp"] = "other"; }, false },
        { "for the application's server, azp this client",
            [](Value& c, IdTokenExpectations& e) { c["aud"] = "server"; c["azp"] = "client"; e.serverClientId = "server"; }, true },
        { "for the application's server, no azp", [](Value& c, IdTokenExpectations& e) { c["aud"] = "server"; e.serverClientId = "server"; }, false },
        { "for a server not asked for", [](Value& c, IdTokenExpectations&) { c["aud"] = "server"; c["azp"] = "client"; }, false },
        { "no subject", [](Value& c, IdTokenExpectations&) { c.erase("sub"); }, false },
        { "expired", [](Value& c, IdTokenExpectations&) { c["exp"] = t - 121; }, false },
        { "expired within the leeway", [](Value& c, IdTokenExpectations&) { c["exp"] = t - 60; }, true },
        { "no expiry", [](Value& c, IdTokenExpectations&) { c.erase("exp"); }, false },
        { "expiry as text", [](Value& c, IdTokenExpectations&) { c["exp"] = std::to_string(t + 3600); }, false },
        { "issued in the future", [](Value& c, IdTokenExpectations&) { c["iat"] = t + 600; }, false },
        { "wrong nonce", [](Value& c, IdTokenExpectations&) { c["nonce"] = "n-2"; }, false },
        { "no nonce", [](Value& c, IdTokenExpectations&) { c.erase("nonce"); }, false },
        { "no nonce expected (refresh)", [](Value& c, IdTokenExpectations& e) { c.erase("nonce"); e.nonce.reset(); }, true },
    };
    for (const auto& testCase : cases) {
        // A fresh copy for each case, so one case's changes do not carry over into the next.
        Value claims = good;
        IdTokenExpectations expectations;
        // Two spellings of the issuer are allowed, with and without the scheme; a match with
        // either is enough.
        expectations.issuers = { "https://accounts.google.com", "accounts.google.com" };
        expectations.clientId = "client";
        expectations.nonce = "n-1";
        expectations.now = now;
        testCase.change(claims, expectations);
        auto result = checkIdTokenClaims(claims, expectations);
        EXPECT_EQ(result.ok(), testCase.accepted) << testCase.name << (result ? "" : ": " + result.error().message);
        if (!result) {
            EXPECT_EQ(result.error().code, static_cast<int>(SignInErrorCode::InvalidResponse)) << testCase.name;
            // Searched in all refusals, not just the nonce ones, so a message that quoted the
            // claims as a whole would fail here too.
            EXPECT_EQ(result.error().message.find("n-1"), std::string::npos) << "the message repeats the token";
        }
    }
}

TEST(ProviderMetadata, IssuerMustBeWhereTheDocumentCameFromAndEndpointsProtected)
{
    const std::string discovery = "https://accounts.example/.well-known/openid-configuration";
    // The token, key and revocation endpoints are on other hosts than the issuer, and that is
    // allowed: the issuer is tied to the discovery address, while the endpoints have to be
    // protected URLs.
    const Value good = { { "issuer", "https://accounts.example" }, { "authorization_endpoint", "https://accounts.example/auth" },
        { "token_endpoint", "https://tokens.example/token" }, { "jwks_uri", "https://keys.example/certs" },
        { "userinfo_endpoint", "https://accounts.example/userinfo" }, { "revocation_endpoint", "https://tokens.example/revoke" } };
    auto parsed = ProviderMetadata::parse(good, discovery);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->tokenEndpoint, "https://tokens.example/token");
    EXPECT_EQ(parsed->revocationEndpoint, "https://tokens.example/revoke");

    struct Case {
        const char* name;
        const char* field;
        Value value;
    };
    // A null value stands for removing the field, see the loop below; the other cases replace it.
    // Each document differs from the good one in a single field.
    const std::vector<Case> refused {
        { "issuer elsewhere", "issuer", "https://evil.example" },
        { "no token endpoint", "token_endpoint", Value() },
        { "token endpoint in the clear", "token_endpoint", "http://tokens.example/token" },
        { "userinfo in the clear", "userinfo_endpoint", "http://accounts.example/userinfo" },
        { "key set not a URL", "jwks_uri", "keys" },
    };
    for (const auto& testCase : refused) {
        Value document = good;
        if (testCase.value.is_null())
            document.erase(testCase.field);
        else
            document[testCase.field] = testCase.value;
        EXPECT_FALSE(ProviderMetadata::parse(document, discovery).ok()) << testCase.name;
    }
    // The document is the good one, but the address lacks the well-known ending, so the issuer
    // cannot be matched to where it came from.
    EXPECT_FALSE(ProviderMetadata::parse(good, "https://accounts.example/config.json").ok());
    EXPECT_FALSE(ProviderMetadata::parse(Value::array(), discovery).ok());

    for (const auto& [url, protectedEndpoint] : std::vector<std::pair<const char*, bool>> { { "https://a.example/x", true },
             { "http://127.0.0.1:8080/x", true }, { "http://[::1]:9/x", true }, { "http://localhost/x", true },
             { "http://a.example/x", false }, { "http://127.0.0.1.example/x", false }, { "ftp://a.example/x", false }, { "/x", false } })
        EXPECT_EQ(isProtectedEndpoint(url), protectedEndpoint) << url;
}

TEST(FormText, DecodesQueriesAndRefusesAmbiguousOnes)
{
    // "%2F" becomes a slash, and both "+" and "%20" become a blank.
    auto fields = formDecode("code=4%2F0Ab&state=a+b&scope=openid%20email&empty=");
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(formValue(*fields, "code"), "4/0Ab");
    EXPECT_EQ(formValue(*fields, "state"), "a b");
    EXPECT_EQ(formValue(*fields, "scope"), "openid email");
    // A field that is present but empty gives an empty string, a field that is absent gives no
    // value; callers can tell the two apart.
    EXPECT_EQ(formValue(*fields, "empty"), "");
    EXPECT_FALSE(formValue(*fields, "missing").has_value());
    // Two states: which one was meant cannot be told.
    EXPECT_FALSE(formDecode("state=a&code=x&state=b").has_value());
    // Not two hex digits, so the entire text is refused instead of the sequence being passed
    // through as it is.
    EXPECT_FALSE(formDecode("code=%zz").has_value());
    // Encoding writes a blank as "%20", although decoding accepts "+" as well. The colon and the
    // slash are escaped too.
    EXPECT_EQ(formEncode({ { "redirect_uri", "com.example:/oauth2redirect" }, { "scope", "a b" } }),
        "redirect_uri=com.example%3A%2Foauth2redirect&scope=a%20b");
}

TEST(GoogleSignInUser, PictureAddressForASquareOfTheGivenSize)
{
    struct Case {
        std::optional<std::string> picture;
        std::optional<std::string> expected;
    };
    // The size is replaced where it already stands, either after "=" at the end or as a path
    // segment of its own, and a query after it is kept. A Google address without a size gets
    // "=s120-c" appended. Another host's address stays as it is, and an empty address counts as
    // none.
    const std::vector<Case> cases {
        { "https://lh3.googleusercontent.com/a/ACg8oc=s96-c", "https://lh3.googleusercontent.com/a/ACg8oc=s120-c" },
        { "https://lh3.googleusercontent.com/a/ACg8oc", "https://lh3.googleusercontent.com/a/ACg8oc=s120-c" },
        { "https://lh5.googleusercontent.com/-x/AAAA/BBBB/s96-c/photo.jpg", "https://lh5.googleusercontent.com/-x/AAAA/BBBB/s120-c/photo.jpg" },
        { "https://lh3.googleusercontent.com/a/x=s96-c?foo=1", "https://lh3.googleusercontent.com/a/x=s120-c?foo=1" },
        { "https://pictures.example/me.png", "https://pictures.example/me.png" },
        { "", std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const auto& testCase : cases) {
        GoogleSignInUser user;
        user.pictureURL = testCase.picture;
        EXPECT_EQ(user.imageURL(120), testCase.expected) << testCase.picture.value_or("(none)");
    }
}

TEST(SignInWindow, ReturnURLMatchesByOriginAndPathOnly)
{
    const auto redirect = *Url::parse("https://app.example/apple/callback");
    // The host is compared without regard to case, and 443 equals no port because it is the
    // default for https. Query and fragment are ignored, since the provider adds its answer there.
    // The path has to be equal down to the final slash, and "app.example.evil" shows that the host
    // must match to its end.
    for (const auto& [text, matches] : std::vector<std::pair<const char*, bool>> {
             { "https://app.example/apple/callback", true },
             { "https://APP.example:443/apple/callback?code=1#x", true },
             { "https://app.example/apple/callback/", false },
             { "http://app.example/apple/callback", false },
             { "https://app.example:8443/apple/callback", false },
             { "https://app.example.evil/apple/callback", false },
             { "https://app.example/apple", false },
         })
        EXPECT_EQ(isRedirectTarget(*Url::parse(text), redirect), matches) << text;
}
