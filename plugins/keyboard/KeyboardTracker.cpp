#include "plugins/keyboard/KeyboardTracker.h"

namespace tsr {

std::optional<KeyboardTracker::Change> KeyboardTracker::editingChanged(bool editing)
{
    m_editing = editing;
    // The full height is kept: a keyboard still up when editing starts again counts.
    return update();
}

std::optional<KeyboardTracker::Change> KeyboardTracker::visibleHeightChanged(double height)
{
    m_visibleHeight = height;
    // Without editing, or when the area is at least as tall as before, the whole window is
    // visible.
    if (!m_editing || !m_fullHeight || height >= *m_fullHeight)
        m_fullHeight = height;
    return update();
}

std::optional<KeyboardTracker::Change> KeyboardTracker::update()
{
    const bool covered = m_editing && m_visibleHeight && m_fullHeight && *m_visibleHeight < *m_fullHeight;
    if (!covered) {
        if (!m_shown)
            return std::nullopt;
        m_shown = false;
        m_keyboardHeight = 0;
        return Change { Change::Kind::Hide, 0 };
    }
    const double keyboard = *m_fullHeight - *m_visibleHeight;
    if (m_shown && keyboard == m_keyboardHeight)
        return std::nullopt;
    m_shown = true;
    m_keyboardHeight = keyboard;
    return Change { Change::Kind::Show, keyboard };
}

} // namespace tsr
