#pragma once

#include "core/TSRPresenters.h"
#include "plugins/camera/PermissionAlert.h"

namespace tsr::gtk {

// A modal message dialog over the application's window (named tsr-camera-alert for
// automated tests). "Settings" opens the desktop's privacy settings: GNOME Settings' camera
// page for the camera, the folder that holds the picture library (in the file manager,
// where its permissions are set) for the library.
class GtkPermissionAlert final : public PermissionAlert {
public:
    explicit GtkPermissionAlert(const TSRPresenterContext& context);

    void present(const std::string& title, const std::string& message, CompletionHandler<void(Choice)> completion) override;
    void openPrivacySettings(Subject subject) override;

private:
    TSRPresenterContext m_context;
};

} // namespace tsr::gtk
