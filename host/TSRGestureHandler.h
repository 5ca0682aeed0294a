#pragma once

#include "base/Value.h"
#include "core/TSRPlugin.h"

#include <chrono>

namespace tsr {

// Optionally swallows long presses on the web view, so holding a finger or the mouse on
// the page does not bring up the web view's own menus.
class TSRGestureHandler : public TSRPlugin {
public:
    static constexpr std::chrono::milliseconds kMinimumPressDuration { 450 };
    static constexpr std::chrono::milliseconds kShortMinimumPressDuration { 150 };
    static constexpr double kAllowableMovement = 200;

    using TSRPlugin::TSRPlugin;
    std::string className() const override { return "TSRGestureHandler"; }
    void pluginInitialize() override;

    bool installed() const { return m_installed; }
    std::chrono::milliseconds minimumPressDuration() const { return m_minimumPressDuration; }

    // Reads a preference text as a yes/no answer: true when the first character after
    // blanks, a sign and leading zeros is Y, y, T, t or a digit 1 to 9.
    static bool readsAsTrue(const Value* value);

private:
    bool m_installed = false;
    std::chrono::milliseconds m_minimumPressDuration = kMinimumPressDuration;
};

} // namespace tsr
