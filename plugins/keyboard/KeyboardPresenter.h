#pragma once

#include <optional>

namespace tsr {

// What the window tells the keyboard plugin. Main thread only.
class KeyboardPresenterDelegate {
public:
    virtual ~KeyboardPresenterDelegate() = default;
    // An editable element of the page gained (true) or lost (false) the focus.
    virtual void keyboardEditingChanged(bool editing) = 0;
    // The height of the area the page can be seen in changed, in the window's units.
    virtual void keyboardVisibleHeightChanged(double height) = 0;
};

// The window and the page as the keyboard plugin needs them: where the page can be seen,
// whether an editable element has the focus, the page's scrolling and its editing. On the
// desktop this is the host's window and its web view (gtk/). Main thread only.
class KeyboardPresenter {
public:
    virtual ~KeyboardPresenter() = default;

    // The delegate is not owned; clear it before it goes away.
    virtual void setDelegate(KeyboardPresenterDelegate* delegate) = 0;
    // The visible area's height now; nothing before the window has been laid out.
    virtual std::optional<double> visibleHeight() const = 0;
    // Freezes the page's scrolling at its top-left corner (true), or lets it scroll again.
    // Holds for every page the web view loads until changed.
    virtual void setScrollDisabled(bool disabled) = 0;
    // The focused element of the page loses the focus, so the input method goes away.
    virtual void endEditing() = 0;
};

} // namespace tsr
