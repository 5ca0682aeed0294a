#pragma once

#include "base/GObjectPtr.h"
#include "plugins/device/VibrationService.h"

#include <gio/gio.h>
#include <string>

namespace tsr {

// A short vibration through feedbackd (org.sigxcpu.Feedback on the session bus, found on
// Linux phones): the event "message-new-instant" (150 ms of rumble in its default theme)
// at the "quiet" profile, so it vibrates without a sound, and at most the user's own
// feedback level allows. Where feedbackd is not on the bus (and cannot be started by it)
// one log line says so; it is written again only after feedbackd has answered once more.
// Main thread only.
class FeedbackdVibration final : public VibrationService {
public:
    static constexpr const char* kEvent = "message-new-instant";

    // connection: the session bus (nullptr when there is none); applicationId: the id
    // feedbackd keys per-application settings with (the desktop entry's id).
    FeedbackdVibration(GDBusConnection* connection, std::string applicationId);
    ~FeedbackdVibration() override;

    void vibrate() override;

private:
    static void onTriggered(GObject*, GAsyncResult*, gpointer);
    void reportAbsent(const char* reason);

    GObjectPtr<GDBusConnection> m_connection;
    GObjectPtr<GCancellable> m_cancellable;
    std::string m_applicationId;
    bool m_absenceLogged = false;
};

} // namespace tsr
