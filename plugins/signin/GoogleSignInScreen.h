#pragma once

namespace tsr {

// The screen the sign-in library shows while the user signs in. On the desktop it is the
// provider's authorization page in the user's browser: present() opens it there,
// dismiss() has nothing left to close once the browser has handed the answer back.
class GoogleSignInScreen {
public:
    virtual ~GoogleSignInScreen() = default;
    virtual void present() = 0;
    virtual void dismiss() = 0;
};

} // namespace tsr
