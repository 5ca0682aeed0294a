#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace tsr {

// Tells an ending application when the page has finished what it was doing: the scripts
// sent to it have been answered, the commands it sent have run and been answered, the
// work they started (on the main queue or in the background) is done, and a round trip to
// the page that started after all that found nothing new, with everything quiet for at
// least kQuietPeriod. The page's "pause" handler is the usual source of such work: it
// saves, through plugins and through the page's storage, whose writes WebKit hands on as
// the page makes them. Main thread only.
class TSRPageSettler {
public:
    static constexpr std::chrono::milliseconds kQuietPeriod { 200 };
    using Clock = std::chrono::steady_clock;

    // What the settler watches.
    struct Watch {
        // A count that grows with every script sent to the page and every message from it.
        std::function<std::uint64_t()> activity;
        // Work waiting on the main queue or running in the background.
        std::function<std::size_t()> pendingWork;
        // Sends a script that does nothing after everything sent before; the callback runs
        // once the page has answered. Empty when there is no page to ask.
        std::function<void(std::function<void()>)> roundTrip;
        std::function<Clock::time_point()> now = [] { return Clock::now(); };
    };

    explicit TSRPageSettler(Watch watch);
    ~TSRPageSettler();
    TSRPageSettler(const TSRPageSettler&) = delete;
    TSRPageSettler& operator=(const TSRPageSettler&) = delete;

    // Asked repeatedly; starts the round trips it needs and answers whether the page has
    // settled.
    bool settled();

private:
    struct State;
    Watch m_watch;
    std::shared_ptr<State> m_state;
};

} // namespace tsr
