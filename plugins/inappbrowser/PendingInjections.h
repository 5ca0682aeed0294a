#pragma once

#include <set>
#include <string>

namespace tsr::inappbrowser {

// The callback ids of the injections of one browsing session that still wait for their
// answer. The browsed page is a foreign site and can post to the answer handler at any
// time: only an id on this list may be answered, and only once, so the page can never
// answer another callback of the application.
class PendingInjections {
public:
    void add(const std::string& callbackId) { m_ids.insert(callbackId); }
    // True, and the id leaves the list, when the id was waiting.
    bool take(const std::string& callbackId) { return m_ids.erase(callbackId) > 0; }
    bool contains(const std::string& callbackId) const { return m_ids.count(callbackId) > 0; }
    void clear() { m_ids.clear(); }
    std::size_t size() const { return m_ids.size(); }

private:
    std::set<std::string> m_ids;
};

} // namespace tsr::inappbrowser
