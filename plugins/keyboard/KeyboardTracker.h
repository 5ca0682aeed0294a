#pragma once

#include <optional>

namespace tsr {

// Decides when an on-screen keyboard shows and hides, from what the window can see: the
// keyboard is up while an editable element has the focus and the visible area is shorter
// than it was without a keyboard; its height is the difference. Changes of the visible area
// while nothing is being edited (the user resizing the window) move the full height.
class KeyboardTracker {
public:
    struct Change {
        enum class Kind { Show, Hide };
        Kind kind;
        // The keyboard's height for Show; 0 for Hide.
        double height = 0;

        bool operator==(const Change&) const = default;
    };

    std::optional<Change> editingChanged(bool editing);
    std::optional<Change> visibleHeightChanged(double height);

    bool isShown() const { return m_shown; }
    double keyboardHeight() const { return m_shown ? m_keyboardHeight : 0; }

private:
    std::optional<Change> update();

    bool m_editing = false;
    bool m_shown = false;
    std::optional<double> m_visibleHeight;
    std::optional<double> m_fullHeight;
    double m_keyboardHeight = 0;
};

} // namespace tsr
