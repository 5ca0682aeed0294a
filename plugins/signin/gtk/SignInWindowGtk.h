#pragma once

#include "core/TSRPresenters.h"
#include "plugins/signin/SignInWindow.h"

#include <memory>
#include <string>

namespace tsr::gtk {

// The sign-in window on GTK: a window over the application's, with a header bar naming
// the site the user is on, and a web view of its own that keeps no website data after it
// closes. A script at the start of every document catches forms submitted to the return
// URL (the provider's "form_post" answer) and hands their fields over instead of sending
// them; every navigation to the return URL is stopped, and one carrying its answer in the
// query or fragment is read from the URL. Other windows the page asks for open in the
// user's browser. Closing the window cancels the sign-in.
class SignInWindowGtk final : public SignInWindow {
public:
    SignInWindowGtk(const TSRPresenterContext& context, std::string title);
    ~SignInWindowGtk() override;

    void open(const Url& authorizationURL, const Url& redirectURI, Completion completion) override;
    void close() override;

    static constexpr const char* kMessageHandler = "tessaraSignIn";

private:
    struct Session;
    void finish(Result<oidc::FormFields> outcome);

    TSRPresenterContext m_context;
    std::string m_title;
    std::unique_ptr<Session> m_session;
};

} // namespace tsr::gtk
