/*
 * Carries out the page's badge commands against two stores: the user defaults, which keep the
 * number and the configuration, and the badge service, which shows the number. Number commands are
 * posted to the main queue, where the service must be used, and answer from there. Configuration
 * commands go through a queue of their own that is drained in the background. Work that outlives
 * the call holds weak pointers to the plugin or its delegate, so a late answer is dropped once its
 * target is gone.
 */
#include "plugins/badge/APPBadge.h"

#include "base/Dispatcher.h"
#include "base/UserDefaults.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRPluginResult.h"

#include <cctype>
#include <cmath>
#include <limits>

namespace tsr {

APPBadge::APPBadge(const TSRPluginCreation& creation)
    : TSRPlugin(creation.engine)
    , m_service(creation.presenters.make<BadgeService>(creation.presenterContext()))
{
}

const TSRPlugin::ActionTable& APPBadge::actions() const
{
    // Built on the first call and shared by all instances, so the returned reference stays valid.
    static const ActionTable table = {
        { "load", action(&APPBadge::load) },
        { "save", action(&APPBadge::save) },
        { "set", action(&APPBadge::set) },
        { "get", action(&APPBadge::get) },
        { "clear", action(&APPBadge::clear) },
        { "check", action(&APPBadge::check) },
        { "request", action(&APPBadge::request) },
    };
    return table;
}

void APPBadge::pluginInitialize()
{
    // Docks forget a badge when its application leaves the bus; show the kept one again.
    if (const long long number = badgeNumber(); number != 0 && m_service)
        m_service->showCount(number);
}

UserDefaults& APPBadge::settings() const { return UserDefaults::standard(); }

long long APPBadge::badgeNumber() const
{
    auto stored = settings().objectForKey(kNumberKey);
    // A missing key, or a stored value that is no integer, such as 3.5 or "7", reads as 0.
    return stored && stored->is_number_integer() ? stored->get<long long>() : 0;
}

void APPBadge::setBadgeNumber(long long number)
{
    // Zero is kept as the absence of the key, which badgeNumber reads back as 0. The service is
    // still told, since showing 0 is what hides the badge.
    if (number == 0)
        settings().removeObject(kNumberKey);
    else
        settings().setObject(kNumberKey, number);
    if (m_service)
        m_service->showCount(number);
}

// Out-of-range input is clamped to the nearest limit instead of wrapping. Text is read up to the
// first character that does not fit: " 12abc" gives 12, "-7.9" gives -7 and "abc" gives 0.
long long APPBadge::integerValue(const Value& value)
{
    constexpr auto kMax = std::numeric_limits<long long>::max();
    constexpr auto kMin = std::numeric_limits<long long>::min();
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer())
        return value.is_number_unsigned() && value.get<unsigned long long>() > static_cast<unsigned long long>(kMax)
            ? kMax
            : value.get<long long>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isnan(number))
            return 0;
        // Converting a double outside the range of long long is undefined, so the cast is reached
        // only within bounds set slightly inside the real limit of about 9.22e18.
        if (number >= 9.2e18)
            return kMax;
        if (number <= -9.2e18)
            return kMin;
        return static_cast<long long>(number);
    }
    if (!value.is_string())
        return 0;
    const std::string& text = value.get_ref<const std::string&>();
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long result = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Tests before multiplying, so result never overflows. With result at 922337203685477580,
        // a next digit of 7 gives exactly the maximum and is accepted, while 8 makes the bound
        // 922337203685477579 and clamps. Since result is never above the maximum, negating it at
        // the end cannot overflow either.
        if (result > (kMax - digit) / 10)
            return negative ? kMin : kMax;
        result = result * 10 + digit;
    }
    return negative ? -result : result;
}

void APPBadge::load(const TSRInvokedUrlCommand& command)
{
    std::weak_ptr<TSRCommandDelegate> weakDelegate = commandDelegate();
    const auto callbackId = command.callbackId();
    // The work runs in the background and may outlive the plugin, so it captures no this and reads
    // the standard defaults directly.
    runConfigurationWork([weakDelegate, callbackId] {
        auto configuration = UserDefaults::standard().objectForKey(kConfigKey);
        if (auto delegate = weakDelegate.lock())
            delegate->sendPluginResult(TSRPluginResult(TSRCommandStatus_OK, std::move(configuration)), callbackId);
    });
}

void APPBadge::save(const TSRInvokedUrlCommand& command)
{
    // The argument is copied into the work, because the command is only a reference and the work
    // can run after this call has returned. A null configuration removes the key.
    runConfigurationWork([configuration = command.argumentAtIndex(0)] {
        if (configuration.is_null())
            UserDefaults::standard().removeObject(kConfigKey);
        else
            UserDefaults::standard().setObject(kConfigKey, configuration);
    });
}

// At most one drain runs for the queue at a time, which is what keeps the work in order. The
// caller that finds draining false starts it; others only append.
void APPBadge::runConfigurationWork(std::function<void()> work)
{
    auto delegate = commandDelegate();
    // Checked before queueing: without a delegate nothing could start the drain, and draining
    // would stay set.
    if (!delegate)
        return;
    // The drain shares ownership of the queue, so work already accepted is finished even if the
    // plugin is destroyed meanwhile.
    auto queue = m_configurationQueue;
    {
        std::lock_guard lock(queue->mutex);
        queue->work.push_back(std::move(work));
        if (queue->draining)
            return;
        queue->draining = true;
    }
    delegate->runInBackground([queue] {
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(queue->mutex);
                if (queue->work.empty()) {
                    // Cleared under the same lock as the emptiness test. Otherwise work added
                    // between the two would see a running drain and be left behind.
                    queue->draining = false;
                    return;
                }
                next = std::move(queue->work.front());
                queue->work.pop_front();
            }
            // Called without the lock, so new work can be queued while this piece runs.
            next();
        }
    });
}

void APPBadge::set(const TSRInvokedUrlCommand& command)
{
    // Converted before posting, so the posted work needs nothing from the command but the callback
    // id.
    const long long number = integerValue(command.argumentAtIndex(0));
    const auto callbackId = command.callbackId();
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    Dispatcher::shared().dispatchMain([weakSelf, number, callbackId] {
        if (auto self = std::static_pointer_cast<APPBadge>(weakSelf.lock())) {
            self->setBadgeNumber(number);
            self->sendPluginResultAsLong(number, callbackId);
        }
    });
}

void APPBadge::get(const TSRInvokedUrlCommand& command)
{
    const auto callbackId = command.callbackId();
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    // Reading on the main queue as well lets a "get" posted after a "set" see the new number, as
    // main-queue work runs in order.
    Dispatcher::shared().dispatchMain([weakSelf, callbackId] {
        if (auto self = std::static_pointer_cast<APPBadge>(weakSelf.lock()))
            self->sendPluginResultAsLong(self->badgeNumber(), callbackId);
    });
}

void APPBadge::clear(const TSRInvokedUrlCommand& command)
{
    const auto callbackId = command.callbackId();
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    Dispatcher::shared().dispatchMain([weakSelf, callbackId] {
        if (auto self = std::static_pointer_cast<APPBadge>(weakSelf.lock())) {
            self->setBadgeNumber(0);
            self->sendPluginResultAsLong(0, callbackId);
        }
    });
}

void APPBadge::check(const TSRInvokedUrlCommand& command) { answerPermitted(command); }

// The desktop asks nobody for badges: there is no prompt to show, so a request answers
// what the desktop permits now, as "check" does.
void APPBadge::request(const TSRInvokedUrlCommand& command) { answerPermitted(command); }

void APPBadge::answerPermitted(const TSRInvokedUrlCommand& command)
{
    const auto callbackId = command.callbackId();
    // Without a service the answer is sent at once; otherwise it comes whenever the service calls
    // back, possibly after the plugin is gone.
    if (!m_service) {
        sendPluginResultAsBool(false, callbackId);
        return;
    }
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    m_service->badgesPermitted([weakSelf, callbackId](bool permitted) {
        if (auto self = std::static_pointer_cast<APPBadge>(weakSelf.lock()))
            self->sendPluginResultAsBool(permitted, callbackId);
    });
}

void APPBadge::sendPluginResultAsLong(long long number, const std::optional<std::string>& callbackId)
{
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(
            TSRPluginResult::resultWithStatusAsDouble(TSRCommandStatus_OK, static_cast<double>(number)), callbackId);
}

void APPBadge::sendPluginResultAsBool(bool value, const std::optional<std::string>& callbackId)
{
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(TSRPluginResult::resultWithStatusAsBool(TSRCommandStatus_OK, value), callbackId);
}

} // namespace tsr
