/*
 * Passes the page's vibrate action to the platform's vibration service, if there is one, and sends
 * no result back.
 */
#include "plugins/device/TSRVibration.h"

#include "base/Log.h"

namespace tsr {

TSRVibration::TSRVibration(const TSRPluginCreation& creation)
    : TSRPlugin(creation.engine)
    , m_service(creation.presenters.make<VibrationService>(creation.presenterContext()))
{
}

const TSRPlugin::ActionTable& TSRVibration::actions() const
{
    static const ActionTable table = {
        { "vibrate", action(&TSRVibration::vibrate) },
    };
    return table;
}

void TSRVibration::vibrate(const TSRInvokedUrlCommand&)
{
    if (m_service) {
        m_service->vibrate();
        return;
    }
    // The flag belongs to this plugin instance, so repeated calls without a service do not fill
    // the log.
    if (!m_absenceLogged) {
        m_absenceLogged = true;
        logLine("Vibration is not available on this platform");
    }
}

} // namespace tsr
