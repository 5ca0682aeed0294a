#pragma once

#include "plugins/toast/ToastLayout.h"
#include "plugins/toast/ToastStyle.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace tsr {

// What the screen tells the toast plugin about one toast. Main thread only.
class ToastPresenterDelegate {
public:
    using ToastId = std::uint64_t;
    virtual ~ToastPresenterDelegate() = default;
    // The user tapped (clicked) the toast while it was showing or fading in.
    virtual void toastTapped(ToastId toast) = 0;
};

// Draws toasts over the web view: a rounded box with a shadow and the wrapped message,
// placed at the top, centre or bottom, fading in to its opacity and out again over 0.3
// seconds each. On the desktop the toasts lie in the host window's overlay (gtk/).
class ToastPresenter {
public:
    // How long a toast takes to fade in, and to fade out.
    static constexpr std::chrono::milliseconds kFadeDuration { 300 };

    using ToastId = ToastPresenterDelegate::ToastId;

    struct Toast {
        std::string message;
        toast::ToastStyle style;
        toast::ToastPosition position = toast::ToastPosition::Bottom;
        double addPixelsY = 0;
    };

    virtual ~ToastPresenter() = default;

    // The delegate is not owned; clear it before it goes away.
    virtual void setDelegate(ToastPresenterDelegate* delegate) = 0;
    // Adds the toast, fully transparent, and starts its fade-in.
    virtual void show(ToastId id, const Toast& toast) = 0;
    // Fades the toast out from where it is and removes it; it takes no taps from then on.
    // Does nothing for a toast that is already fading out or gone.
    virtual void fadeOut(ToastId id) = 0;
};

} // namespace tsr
