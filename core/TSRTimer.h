#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace tsr {

// Named start-up timers that log how long each step took.
class TSRTimer {
public:
    static void start(const std::string& name);
    static void stop(const std::string& name);
    static void clearAll();

private:
    struct Item {
        std::string name;
        std::chrono::steady_clock::time_point started;
    };
    static TSRTimer& shared();

    std::mutex m_mutex;
    std::map<std::string, Item> m_items;
};

} // namespace tsr
