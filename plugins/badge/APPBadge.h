#pragma once

#include "core/TSRPlugin.h"
#include "core/TSRPluginFactory.h"
#include "plugins/badge/BadgeService.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tsr {

class UserDefaults;

// The badge plugin (service "Badge"): sets, reads and clears the number on the
// application's launcher icon, tells whether badges are permitted, and keeps a
// configuration the page saves. The number is kept in the user defaults, so "get" answers
// it after a restart and the plugin shows it again when it starts.
class APPBadge final : public TSRPlugin {
public:
    static constexpr const char* kConfigKey = "APPBadgeConfigKey";
    static constexpr const char* kNumberKey = "APPBadgeNumber";

    // Shows the badge through the platform's BadgeService; without one the number is
    // only kept and badges are not permitted.
    explicit APPBadge(const TSRPluginCreation& creation);

    std::string className() const override { return "APPBadge"; }
    const ActionTable& actions() const override;
    void pluginInitialize() override;

    void load(const TSRInvokedUrlCommand& command);
    void save(const TSRInvokedUrlCommand& command);
    void set(const TSRInvokedUrlCommand& command);
    void get(const TSRInvokedUrlCommand& command);
    void clear(const TSRInvokedUrlCommand& command);
    void check(const TSRInvokedUrlCommand& command);
    void request(const TSRInvokedUrlCommand& command);

    // The integer a page value stands for: a number without its fraction, a boolean as 1
    // or 0, text by its leading whitespace, sign and digits; 0 for anything else.
    static long long integerValue(const Value& value);

private:
    UserDefaults& settings() const;
    long long badgeNumber() const;
    void setBadgeNumber(long long number);
    void answerPermitted(const TSRInvokedUrlCommand& command);
    void sendPluginResultAsLong(long long number, const std::optional<std::string>& callbackId);
    void sendPluginResultAsBool(bool value, const std::optional<std::string>& callbackId);
    // Runs configuration reads and writes in the background one after another, in the
    // order the page asked, so a "load" after a "save" reads what was saved.
    void runConfigurationWork(std::function<void()> work);

    struct ConfigurationQueue {
        std::mutex mutex;
        std::deque<std::function<void()>> work;
        bool draining = false;
    };

    std::shared_ptr<BadgeService> m_service;
    std::shared_ptr<ConfigurationQueue> m_configurationQueue = std::make_shared<ConfigurationQueue>();
};

} // namespace tsr
