/*
 * Turns each client call a test wants to check into a line of text and, where the caller expects a
 * later answer, into a Held entry that keeps its callbacks. Plain setters go through record();
 * asynchronous calls go through hold() or holdResponse(), which record first and then queue. A
 * test pulls an entry out with take() and runs one of its callbacks itself, since nothing here
 * runs them. State queries and observer registrations leave no line in calls: queries answer from
 * public fields, which a test may assign directly, and observers go into lists the test reads.
 */
#pragma once

#include "plugins/push/OneSignalClient.h"

#include <mutex>
#include <string>
#include <vector>

namespace tsr::testing {

// A push client for the plugin's tests: it records every call as a line of text, keeps the
// handlers and observers it is given, and answers each asynchronous call later, when the test
// says so (held answers are called in any order, from any thread).
class FakeOneSignalClient final : public OneSignalClient {
public:
    // One asynchronous call still waiting for its answer.
    struct Held {
        // The same text that was added to calls, so a test can look a call up by what it saw
        // there.
        std::string call;
        // Takes a value even for calls whose own success callback has no argument; those are
        // wrapped, and the value is dropped.
        ResultSuccess success;
        // Left empty by the outcome calls, which have no failure callback to keep.
        Failure failure;
        // Filled only by holdResponse(), which in turn leaves success and failure empty, so the
        // test must pick the callback that fits the call.
        Response response;
    };

    std::vector<std::string> calls;
    // Level and message of each log() call. They are kept out of calls so that logging does not
    // disturb a test that compares the call list.
    std::vector<std::pair<int, std::string>> logLines;
    std::vector<Held> held;
    // What deviceState() returns. The default is a subscribed device with an id; a test replaces
    // it to show the plugin another state.
    Value state = Value::object({ { "userId", "player-1" }, { "isSubscribed", true } });
    // Answers requiresUserPrivacyConsent(). The matching setter only records its argument, so a
    // test sets this field itself.
    bool consentRequired = false;
    bool locationShared = false;
    Value triggers = Value::object();

    OpenedHandler openedHandler;
    WillShowHandler willShowHandler;
    ClickHandler clickHandler;
    // Weak, like the observers below: the fake does not keep the object alive, so a test must lock
    // the pointer and check it before calling through it.
    std::weak_ptr<OneSignalInAppMessageLifecycleHandler> lifecycleHandler;
    std::vector<std::weak_ptr<OneSignalStateObserver>> permissionObservers, subscriptionObservers, emailObservers,
        smsObservers;

    // Takes the held answer of the call whose text starts with the prefix.
    Held take(const std::string& prefix)
    {
        // Searches from the oldest entry, so of two held "getTags" calls the earlier comes out
        // first. rfind with position 0 is a starts-with test. The prefix "sendOutcome" also fits
        // "sendOutcomeWithValue ...", while "sendOutcome " with its trailing space fits only the
        // plain call.
        for (auto it = held.begin(); it != held.end(); ++it) {
            if (it->call.rfind(prefix, 0) == 0) {
                // The entry is moved out before erase() destroys its slot. Erasing invalidates the
                // iterator, so the loop has to end here.
                Held found = std::move(*it);
                held.erase(it);
                return found;
            }
        }
        // A missing call ends the test with the prefix in the message, instead of handing back
        // empty callbacks.
        throw std::runtime_error("no held call " + prefix);
    }

    void setWrapperSDKType(const std::string& type) override { record("setWrapperSDKType " + type); }
    // A missing id is written as "(none)", which keeps it distinct from an empty string. The
    // optional hashes below use the same text.
    void setAppId(const std::optional<std::string>& appId) override { record("setAppId " + appId.value_or("(none)")); }
    void initWithLaunchOptions(const Value& options) override { record("initWithLaunchOptions " + options.dump()); }
    void setServiceURL(const std::string& url) override { record("setServiceURL " + url); }
    void setLogLevel(int console, int visual) override
    {
        record("setLogLevel " + std::to_string(console) + " " + std::to_string(visual));
    }
    void log(int level, const std::string& message) override
    {
        std::lock_guard lock(m_mutex);
        logLines.emplace_back(level, message);
    }
    Value deviceState() override { return state; }
    void setLanguage(const std::string& language, Success success, Failure failure) override
    {
        // The lambda adapts a callback without arguments to the one that takes a value, so Held
        // needs only one kind of success callback.
        hold("setLanguage " + language, [success](const Value&) { success(); }, failure);
    }
    void setProvidesNotificationSettingsView(bool provides) override { record(flag("setProvidesNotificationSettingsView", provides)); }
    void setLaunchURLsInApp(bool inApp) override { record(flag("setLaunchURLsInApp", inApp)); }
    void setNotificationOpenedHandler(OpenedHandler handler) override
    {
        record("setNotificationOpenedHandler");
        // Replaces the handler set before; only the latest is kept for the test to call.
        openedHandler = std::move(handler);
    }
    void setNotificationWillShowInForegroundHandler(WillShowHandler handler) override
    {
        record("setNotificationWillShowInForegroundHandler");
        willShowHandler = std::move(handler);
    }
    void promptForPushNotifications(bool fallback, Response response) override
    {
        holdResponse(flag("promptForPushNotifications", fallback), std::move(response));
    }
    void registerForProvisionalAuthorization(Response response) override
    {
        holdResponse("registerForProvisionalAuthorization", std::move(response));
    }
    void disablePush(bool disabled) override { record(flag("disablePush", disabled)); }
    void postNotification(const Value& notification, ResultSuccess success, Failure failure) override
    {
        hold("postNotification " + notification.dump(), std::move(success), std::move(failure));
    }
    // Each observer list only grows: an object added twice is stored twice, which lets a test
    // notice a double registration by the list's size.
    void addPermissionObserver(std::weak_ptr<OneSignalStateObserver> observer) override
    {
        permissionObservers.push_back(std::move(observer));
    }
    void addSubscriptionObserver(std::weak_ptr<OneSignalStateObserver> observer) override
    {
        subscriptionObservers.push_back(std::move(observer));
    }
    void addEmailSubscriptionObserver(std::weak_ptr<OneSignalStateObserver> observer) override
    {
        emailObservers.push_back(std::move(observer));
    }
    void addSMSSubscriptionObserver(std::weak_ptr<OneSignalStateObserver> observer) override
    {
        smsObservers.push_back(std::move(observer));
    }
    void getTags(ResultSuccess success, Failure failure) override { hold("getTags", std::move(success), std::move(failure)); }
    void sendTags(const Value& tags) override { record("sendTags " + tags.dump()); }
    // Keys "a" and "b" are recorded as "deleteTags a,b".
    void deleteTags(const std::vector<std::string>& keys) override { record("deleteTags " + joined(keys)); }
    bool requiresUserPrivacyConsent() override { return consentRequired; }
    void setRequiresUserPrivacyConsent(bool required) override { record(flag("setRequiresUserPrivacyConsent", required)); }
    void consentGranted(bool granted) override { record(flag("consentGranted", granted)); }
    void setEmail(const std::string& email, const std::optional<std::string>& hash, Success success, Failure failure) override
    {
        hold("setEmail " + email + " " + hash.value_or("(none)"), [success](const Value&) { success(); }, std::move(failure));
    }
    void logoutEmail(Success success, Failure failure) override
    {
        hold("logoutEmail", [success](const Value&) { success(); }, std::move(failure));
    }
    void setSMSNumber(const std::string& number, const std::optional<std::string>& hash, ResultSuccess success,
        Failure failure) override
    {
        // Unlike setEmail, the success callback is passed on unwrapped, so the value the test
        // gives it reaches the caller.
        hold("setSMSNumber " + number + " " + hash.value_or("(none)"), std::move(success), std::move(failure));
    }
    void logoutSMSNumber(ResultSuccess success, Failure failure) override
    {
        hold("logoutSMSNumber", std::move(success), std::move(failure));
    }
    void setExternalUserId(const std::string& id, const std::optional<std::string>& hash, ResultSuccess success,
        Failure failure) override
    {
        hold("setExternalUserId " + id + " " + hash.value_or("(none)"), std::move(success), std::move(failure));
    }
    void removeExternalUserId(ResultSuccess success, Failure failure) override
    {
        hold("removeExternalUserId", std::move(success), std::move(failure));
    }
    void setInAppMessageClickHandler(ClickHandler handler) override
    {
        record("setInAppMessageClickHandler");
        clickHandler = std::move(handler);
    }
    void setInAppMessageLifecycleHandler(std::weak_ptr<OneSignalInAppMessageLifecycleHandler> handler) override
    {
        record("setInAppMessageLifecycleHandler");
        lifecycleHandler = std::move(handler);
    }
    void addTriggers(const Value& added) override
    {
        record("addTriggers " + added.dump());
        // Something other than an object is recorded but leaves the triggers alone. update()
        // merges: adding a=2 and b=3 to a=1 gives a=2 and b=3.
        if (added.is_object())
            triggers.update(added);
    }
    void removeTriggersForKeys(const std::vector<std::string>& keys) override { record("removeTriggersForKeys " + joined(keys)); }
    std::optional<Value> getTriggerValueForKey(const std::string& key) override
    {
        auto found = triggers.find(key);
        // An absent key gives nullopt, whereas a key stored with a null value gives an optional
        // that holds null. The value is a copy, so later changes to triggers do not reach it.
        return found == triggers.end() ? std::nullopt : std::optional<Value>(*found);
    }
    void pauseInAppMessages(bool paused) override { record(flag("pauseInAppMessages", paused)); }
    void sendOutcome(const std::string& name, ResultSuccess success) override { hold("sendOutcome " + name, std::move(success), {}); }
    void sendUniqueOutcome(const std::string& name, ResultSuccess success) override
    {
        hold("sendUniqueOutcome " + name, std::move(success), {});
    }
    void sendOutcomeWithValue(const std::string& name, double value, ResultSuccess success) override
    {
        // The number is written by the value type's own dump(); std::to_string would pad it to six
        // decimals, as in 2.500000 for 2.5.
        hold("sendOutcomeWithValue " + name + " " + Value(value).dump(), std::move(success), {});
    }
    void promptLocation() override { record("promptLocation"); }
    void setLocationShared(bool shared) override
    {
        record(flag("setLocationShared", shared));
        // Stored so that isLocationShared() reports what was last set, besides the line in calls.
        locationShared = shared;
    }
    bool isLocationShared() override { return locationShared; }
    void enterLiveActivity(const std::string& id, const std::string& token, ResultSuccess success, Failure failure) override
    {
        hold("enterLiveActivity " + id + " " + token, std::move(success), std::move(failure));
    }
    void exitLiveActivity(const std::string& id, ResultSuccess success, Failure failure) override
    {
        hold("exitLiveActivity " + id, std::move(success), std::move(failure));
    }

private:
    // Gives the setters with one switch a common form: "disablePush" with true becomes
    // "disablePush true".
    static std::string flag(const std::string& name, bool value) { return name + (value ? " true" : " false"); }
    static std::string joined(const std::vector<std::string>& items)
    {
        std::string text;
        for (const auto& item : items)
            text += (text.empty() ? "" : ",") + item;
        return text;
    }
    void record(std::string call)
    {
        std::lock_guard lock(m_mutex);
        calls.push_back(std::move(call));
    }
    void hold(std::string call, ResultSuccess success, Failure failure)
    {
        // Passes a copy, because the text is moved into the held entry on the next line; the other
        // way round, calls would receive a moved-from string.
        record(call);
        held.push_back(Held { std::move(call), std::move(success), std::move(failure), {} });
    }
    void holdResponse(std::string call, Response response)
    {
        record(call);
        held.push_back(Held { std::move(call), {}, {}, std::move(response) });
    }

    // Taken by record() and log() around their lists. It is not recursive, so code that holds it
    // must not call either of them.
    std::mutex m_mutex;
};

} // namespace tsr::testing
