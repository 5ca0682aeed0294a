#include "host/TSRPageSettler.h"

#include <optional>

namespace tsr {

struct TSRPageSettler::State {
    std::optional<std::uint64_t> lastActivity;
    Clock::time_point quietSince;
    bool roundTripInFlight = false;
    // The activity count when the round trip in flight left.
    std::uint64_t roundTripActivity = 0;
    Clock::time_point roundTripStarted;
    // When the latest round trip that saw nothing new left; the page had answered
    // everything sent before that moment.
    std::optional<Clock::time_point> confirmedSince;
};

TSRPageSettler::TSRPageSettler(Watch watch)
    : m_watch(std::move(watch))
    , m_state(std::make_shared<State>())
{
}

TSRPageSettler::~TSRPageSettler() = default;

bool TSRPageSettler::settled()
{
    State& state = *m_state;
    const Clock::time_point now = m_watch.now();
    const std::uint64_t activity = m_watch.activity ? m_watch.activity() : 0;
    const std::size_t pending = m_watch.pendingWork ? m_watch.pendingWork() : 0;

    if (!state.lastActivity || *state.lastActivity != activity || pending > 0) {
        state.lastActivity = activity;
        state.quietSince = now;
        state.confirmedSince.reset();
    }
    if (!m_watch.roundTrip)
        return pending == 0 && now - state.quietSince >= kQuietPeriod;

    if (!state.roundTripInFlight && pending == 0) {
        state.roundTripInFlight = true;
        state.roundTripActivity = activity;
        state.roundTripStarted = now;
        std::weak_ptr<State> weakState = m_state;
        auto activitySource = m_watch.activity;
        m_watch.roundTrip([weakState, activitySource] {
            auto answered = weakState.lock();
            if (!answered)
                return;
            answered->roundTripInFlight = false;
            const std::uint64_t current = activitySource ? activitySource() : 0;
            // Nothing was sent either way while the round trip travelled: the page had
            // nothing more to say when it answered.
            if (current == answered->roundTripActivity)
                answered->confirmedSince = answered->roundTripStarted;
        });
    }
    return pending == 0 && state.confirmedSince && *state.confirmedSince >= state.quietSince
        && now - state.quietSince >= kQuietPeriod;
}

} // namespace tsr
