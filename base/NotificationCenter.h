#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tsr {

// Process-wide named notifications. Posting is synchronous on the posting thread: every
// matching observer runs before post() returns, in the order they were added.
struct Notification {
    std::string name;
    // Who posted it; observers may ask to hear only one sender.
    const void* sender = nullptr;
    // What travels with it (a Url, a Value dictionary, ...), or empty.
    std::any object;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    // Removes the observer when the last copy of the token is destroyed.
    class Token {
    public:
        Token() = default;
        explicit operator bool() const { return static_cast<bool>(m_state); }
        void reset() { m_state.reset(); }

    private:
        friend class NotificationCenter;
        std::shared_ptr<void> m_state;
    };

    static NotificationCenter& defaultCenter();

    // sender == nullptr observes every sender.
    [[nodiscard]] Token addObserver(std::string name, Handler handler, const void* sender = nullptr);
    void post(const std::string& name, std::any object = {}, const void* sender = nullptr);

private:
    struct Entry;
    std::mutex m_mutex;
    std::vector<std::weak_ptr<Entry>> m_entries;
};

// Names the platform's application events map onto.
namespace notifications {
inline constexpr const char* WillTerminate = "UIApplicationWillTerminateNotification";
inline constexpr const char* DidReceiveMemoryWarning = "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* WillResignActive = "UIApplicationWillResignActiveNotification";
inline constexpr const char* DidBecomeActive = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* WillEnterForeground = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* DidEnterBackground = "UIApplicationDidEnterBackgroundNotification";
} // namespace notifications

} // namespace tsr
