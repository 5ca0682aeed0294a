#pragma once

#include "plugins/device/NetworkInformationSource.h"

namespace tsr::testing {

// A network a test sets up and changes: its flags and radio technology, and the change
// callbacks the real sources would make.
class FakeNetwork final : public NetworkInformationSource {
public:
    unsigned reachabilityFlags() const override { return flags; }
    std::optional<std::uint32_t> radioAccessTechnologies() const override { return radio; }
    bool startWatching(std::function<void()> changed) override
    {
        m_changed = std::move(changed);
        ++starts;
        return true;
    }
    void stopWatching() override { m_changed = nullptr; }
    bool watching() const { return static_cast<bool>(m_changed); }

    // What the source does when the network changes: new state, then the callback (only
    // while watched).
    void change(unsigned newFlags, std::optional<std::uint32_t> newRadio)
    {
        flags = newFlags;
        radio = newRadio;
        if (auto changed = m_changed)
            changed();
    }

    unsigned flags = 0;
    std::optional<std::uint32_t> radio;
    int starts = 0;

private:
    std::function<void()> m_changed;
};

// ModemManager's access technology bits the tests use.
inline constexpr std::uint32_t kGprs = 1u << 3, kEdge = 1u << 4, kUmts = 1u << 5, kHspa = 1u << 8, kOneXRtt = 1u << 10,
                               kEvdoA = 1u << 12, kLte = 1u << 14, kNr = 1u << 15, kGsm = 1u << 1, kPots = 1u;

} // namespace tsr::testing
