#include "base/NotificationCenter.h"

#include "base/Log.h"

#include <atomic>

namespace tsr {

struct NotificationCenter::Entry {
    std::string name;
    Handler handler;
    const void* sender = nullptr;
    // Cleared when the token goes away, so a post already under way skips the observer.
    std::atomic<bool> active { true };
};

namespace {

// What a token holds: the only strong reference to its entry. The center keeps weak
// references, so the entry disappears from it with the last token copy.
struct Registration {
    explicit Registration(std::shared_ptr<void> entry, std::atomic<bool>* active)
        : entry(std::move(entry))
        , active(active)
    {
    }
    ~Registration() { active->store(false, std::memory_order_release); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    std::shared_ptr<void> entry;
    std::atomic<bool>* active;
};

} // namespace

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Handler handler, const void* sender)
{
    auto entry = std::make_shared<Entry>();
    entry->name = std::move(name);
    entry->handler = std::move(handler);
    entry->sender = sender;
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_entries, [](const auto& weak) { return weak.expired(); });
        m_entries.push_back(entry);
    }
    Token token;
    auto* active = &entry->active;
    token.m_state = std::make_shared<Registration>(std::move(entry), active);
    return token;
}

void NotificationCenter::post(const std::string& name, std::any object, const void* sender)
{
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_entries, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : m_entries) {
            auto entry = weak.lock();
            if (!entry || entry->name != name)
                continue;
            if (entry->sender && entry->sender != sender)
                continue;
            matching.push_back(std::move(entry));
        }
    }
    if (matching.empty())
        return;

    const Notification notification { name, sender, std::move(object) };
    // Handlers run without the lock: they may add or remove observers or post again.
    for (const auto& entry : matching) {
        if (!entry->active.load(std::memory_order_acquire))
            continue;
        try {
            entry->handler(notification);
        } catch (const std::exception& error) {
            logf("Observer of {} threw: {}", name, error.what());
        } catch (...) {
            logf("Observer of {} threw an unknown exception", name);
        }
    }
}

} // namespace tsr
