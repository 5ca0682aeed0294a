#pragma once

#include "base/CompletionHandler.h"

#include <string>

namespace tsr {

// The alert shown when the camera or the picture library may not be used, and the desktop's
// privacy settings its "Settings" button opens. Main thread only.
class PermissionAlert {
public:
    enum class Choice { OK, Settings };
    enum class Subject { Camera, Library };

    virtual ~PermissionAlert() = default;
    // Shows a message with the buttons "OK" and "Settings" over the application's window;
    // closing it counts as "OK".
    virtual void present(const std::string& title, const std::string& message, CompletionHandler<void(Choice)> completion) = 0;
    virtual void openPrivacySettings(Subject subject) = 0;
};

} // namespace tsr
