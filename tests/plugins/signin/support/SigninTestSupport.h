#pragma once

#include "MockProvider.h"
#include "base/Dispatcher.h"
#include "base/Url.h"
#include "plugins/signin/SecretStore.h"
#include "plugins/signin/SignInWindow.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tsr::signin_testing {

// The GLib main loop of the test thread as the process's dispatcher.
GLibDispatcher& testDispatcher();
// Runs the loop until the predicate holds or the time is up.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(15));

// A secret store in memory, answering on a later turn of the loop like the real one. A
// lookup sees the store as it was when it was asked. Empty fields of a key given to
// clear() match any value.
class MemorySecretStore final : public SecretStore {
public:
    void store(const Key& key, const std::string& label, const std::string& secret, StoreCompletion completion) override;
    void lookup(const Key& key, LookupCompletion completion) override;
    void clear(const Key& key, StoreCompletion completion) override;

    std::map<std::string, std::string> contents() const;
    std::vector<std::string> calls() const { return m_calls; }
    // Makes every call fail, as a store that cannot be reached does.
    void setBroken(bool broken) { m_broken = broken; }

private:
    static std::string name(const Key& key) { return key.application + "|" + key.provider + "|" + key.client; }
    std::map<std::string, std::string> m_secrets;
    std::vector<std::string> m_calls;
    bool m_broken = false;
};

// What a browser does with an authorization page, automated: it asks for the address
// (as the provider's page would, with the user approving at once) and hands the redirect
// it is sent to the desktop, which opens it in the application as an incoming URL. Each
// address it is given is recorded.
class AutomatedBrowser {
public:
    // deliver: what the desktop does with the redirect (for instance post it as an
    // incoming URL).
    explicit AutomatedBrowser(std::function<void(const Url&)> deliver);

    void open(const Url& url);
    const std::vector<std::string>& opened() const { return m_opened; }
    // When false the browser only records the address (the user never finishes).
    void setFollows(bool follows) { m_follows = follows; }

private:
    std::function<void(const Url&)> m_deliver;
    std::vector<std::string> m_opened;
    bool m_follows = true;
};

// Posts a URL as the application delegate does for an incoming URL: both open-URL
// notifications, on the main loop.
void postIncomingURL(const Url& url);

// A sign-in window without a screen: it fetches the authorization page like a web view,
// follows a redirect to the return URL (reading its fragment or query) or reads the
// auto-submitting form of a form-post answer, and answers with the fields.
class AutomatedSignInWindow final : public SignInWindow {
public:
    void open(const Url& authorizationURL, const Url& redirectURI, Completion completion) override;
    void close() override;

    std::vector<std::string> opened;
    int closes = 0;
    // When set, the window is closed by the user instead of the page being followed.
    bool userCloses = false;
    // Changes the answer on its way (a forged or damaged answer).
    std::function<void(oidc::FormFields&)> alter;
};

} // namespace tsr::signin_testing
