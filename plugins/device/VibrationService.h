#pragma once

namespace tsr {

// What makes the device vibrate once. The program asks feedbackd on the session bus
// (FeedbackdVibration); tests count calls.
class VibrationService {
public:
    virtual ~VibrationService() = default;
    virtual void vibrate() = 0;
};

} // namespace tsr
