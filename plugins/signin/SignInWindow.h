#pragma once

#include "base/Result.h"
#include "base/Url.h"
#include "plugins/signin/oidc/OAuthHttp.h"

#include <functional>

namespace tsr {

// A window of the application's own in which the user signs in on a provider's page. It
// loads the authorization page and catches the provider's answer on its way to the return
// URL, whether posted as a form or carried in the URL's query or fragment: the answer never
// leaves the machine and the return URL is never loaded. The GTK implementation is a
// window with its own web view (gtk/); tests use fakes.
class SignInWindow {
public:
    // The answer's fields; or an error: Cancelled when the user closed the window, Network
    // when the page could not be loaded, InvalidResponse when the answer could not be read.
    using Completion = std::function<void(Result<oidc::FormFields>)>;

    virtual ~SignInWindow() = default;
    // Shows the window with the page. The completion runs once, on the main thread, on a
    // later turn of the loop; opening again first closes the earlier page unanswered.
    virtual void open(const Url& authorizationURL, const Url& redirectURI, Completion completion) = 0;
    // Closes the window without answering.
    virtual void close() = 0;
};

// True when the URL is the return URL: same scheme, host, port and path (the query and
// fragment are the answer).
bool isRedirectTarget(const Url& url, const Url& redirectURI);

} // namespace tsr
