#pragma once

#include "core/TSRPlugin.h"

namespace tsr::e2e {

// Plays the user in front of the camera plugin's windows, which it finds among the
// program's windows by their widget names: "press" clicks a button of the capture window
// ("shutter", "cancel", "switch") once the shutter is enabled; "choose" picks a file in the
// open file chooser; "alert" answers the access alert ("OK" or "Settings"). Before each
// click it saves a PNG of the window to $TSR_CAMERA_SHOTS/<argument 1>.png when that is set.
// "gps" answers the GPS entries of a picture file (its file URL) as a dictionary.
class TSRCameraProbe : public TSRPlugin {
public:
    using TSRPlugin::TSRPlugin;
    std::string className() const override { return "TSRCameraProbe"; }
    const ActionTable& actions() const override;

    void press(const TSRInvokedUrlCommand& command);
    void choose(const TSRInvokedUrlCommand& command);
    void alert(const TSRInvokedUrlCommand& command);
    void gps(const TSRInvokedUrlCommand& command);
};

} // namespace tsr::e2e
