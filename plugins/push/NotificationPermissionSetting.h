#pragma once

#include <functional>

namespace tsr {

// Whether the user lets the application show notifications, where the desktop keeps such a
// setting per application. Main thread only.
class NotificationPermissionSetting {
public:
    virtual ~NotificationPermissionSetting() = default;
    virtual bool enabled() const = 0;
    // Called on the main thread when the setting changes.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
};

} // namespace tsr
