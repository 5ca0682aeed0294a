#pragma once

#include "plugins/push/OneSignalTypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tsr {

// Receives the client's state changes. The client holds observers weakly and calls them on
// any thread.
class OneSignalStateObserver {
public:
    virtual ~OneSignalStateObserver() = default;
    virtual void onOSPermissionChanged(const OneSignalStateChanges& changes) { (void)changes; }
    virtual void onOSSubscriptionChanged(const OneSignalStateChanges& changes) { (void)changes; }
    virtual void onOSEmailSubscriptionChanged(const OneSignalStateChanges& changes) { (void)changes; }
    virtual void onOSSMSSubscriptionChanged(const OneSignalStateChanges& changes) { (void)changes; }
};

// Receives in-app message lifecycle events with the JSON dictionary form of the message.
class OneSignalInAppMessageLifecycleHandler {
public:
    virtual ~OneSignalInAppMessageLifecycleHandler() = default;
    virtual void onWillDisplayInAppMessage(const Value& message) = 0;
    virtual void onDidDisplayInAppMessage(const Value& message) = 0;
    virtual void onWillDismissInAppMessage(const Value& message) = 0;
    virtual void onDidDismissInAppMessage(const Value& message) = 0;
};

// The push service's client: what OneSignalPush drives, one method per role the page's
// actions need. The program's implementation is LinuxOneSignalClient; tests give a fake.
//
// Methods are called on the main thread. Handlers, observers and completions may be called
// on any thread, at once or later; each success or failure callback at most once.
class OneSignalClient {
public:
    // Completes a notification announced to the will-show handler: the notification shows
    // it, nullptr suppresses it.
    using Completion = std::function<void(std::shared_ptr<const OneSignalNotification>)>;
    using OpenedHandler = std::function<void(std::shared_ptr<const OneSignalOpenedResult>)>;
    using WillShowHandler = std::function<void(std::shared_ptr<const OneSignalNotification>, Completion)>;
    using ClickHandler = std::function<void(const OneSignalInAppAction&)>;
    using Success = std::function<void()>;
    // A dictionary: a result, a response, tags, an outcome.
    using ResultSuccess = std::function<void(const Value&)>;
    using Response = std::function<void(bool accepted)>;
    using Failure = std::function<void(const OneSignalError&)>;

    virtual ~OneSignalClient() = default;

    // Initialisation.
    virtual void setWrapperSDKType(const std::string& type) = 0;
    virtual void setAppId(const std::optional<std::string>& appId) = 0;
    // Starts the client (once) and takes what the application was launched with.
    virtual void initWithLaunchOptions(const Value& launchOptions) = 0;
    // Where the service's REST API is (the application's setting); empty keeps the default.
    virtual void setServiceURL(const std::string& url) = 0;

    // The client's logger.
    virtual void setLogLevel(int consoleLevel, int visualLevel) = 0;
    virtual void log(int level, const std::string& message) = 0;

    // Device.
    virtual Value deviceState() = 0;
    virtual void setLanguage(const std::string& language, Success success, Failure failure) = 0;
    virtual void setProvidesNotificationSettingsView(bool provides) = 0;
    virtual void setLaunchURLsInApp(bool inApp) = 0;

    // Notifications.
    virtual void setNotificationOpenedHandler(OpenedHandler handler) = 0;
    virtual void setNotificationWillShowInForegroundHandler(WillShowHandler handler) = 0;
    virtual void promptForPushNotifications(bool fallbackToSettings, Response response) = 0;
    virtual void registerForProvisionalAuthorization(Response response) = 0;
    virtual void disablePush(bool disabled) = 0;
    virtual void postNotification(const Value& notification, ResultSuccess success, Failure failure) = 0;

    // State observers (held weakly).
    virtual void addPermissionObserver(std::weak_ptr<OneSignalStateObserver> observer) = 0;
    virtual void addSubscriptionObserver(std::weak_ptr<OneSignalStateObserver> observer) = 0;
    virtual void addEmailSubscriptionObserver(std::weak_ptr<OneSignalStateObserver> observer) = 0;
    virtual void addSMSSubscriptionObserver(std::weak_ptr<OneSignalStateObserver> observer) = 0;

    // Tags and consent.
    virtual void getTags(ResultSuccess success, Failure failure) = 0;
    virtual void sendTags(const Value& tags) = 0;
    virtual void deleteTags(const std::vector<std::string>& keys) = 0;
    // True while consent is required and not given.
    virtual bool requiresUserPrivacyConsent() = 0;
    virtual void setRequiresUserPrivacyConsent(bool required) = 0;
    virtual void consentGranted(bool granted) = 0;

    // E-mail, SMS and the external user id; a hash is the application's own signature of
    // the value (nothing when unauthenticated).
    virtual void setEmail(const std::string& email, const std::optional<std::string>& hash, Success success,
        Failure failure)
        = 0;
    virtual void logoutEmail(Success success, Failure failure) = 0;
    virtual void setSMSNumber(const std::string& number, const std::optional<std::string>& hash, ResultSuccess success,
        Failure failure)
        = 0;
    virtual void logoutSMSNumber(ResultSuccess success, Failure failure) = 0;
    virtual void setExternalUserId(const std::string& externalId, const std::optional<std::string>& hash,
        ResultSuccess success, Failure failure)
        = 0;
    virtual void removeExternalUserId(ResultSuccess success, Failure failure) = 0;

    // In-app messages.
    virtual void setInAppMessageClickHandler(ClickHandler handler) = 0;
    virtual void setInAppMessageLifecycleHandler(std::weak_ptr<OneSignalInAppMessageLifecycleHandler> handler) = 0;
    virtual void addTriggers(const Value& triggers) = 0;
    virtual void removeTriggersForKeys(const std::vector<std::string>& keys) = 0;
    virtual std::optional<Value> getTriggerValueForKey(const std::string& key) = 0;
    virtual void pauseInAppMessages(bool paused) = 0;

    // Outcomes: the success receives the outcome's JSON dictionary form.
    virtual void sendOutcome(const std::string& name, ResultSuccess success) = 0;
    virtual void sendUniqueOutcome(const std::string& name, ResultSuccess success) = 0;
    virtual void sendOutcomeWithValue(const std::string& name, double value, ResultSuccess success) = 0;

    // Location.
    virtual void promptLocation() = 0;
    virtual void setLocationShared(bool shared) = 0;
    virtual bool isLocationShared() = 0;

    // Live activities.
    virtual void enterLiveActivity(const std::string& activityId, const std::string& token, ResultSuccess success,
        Failure failure)
        = 0;
    virtual void exitLiveActivity(const std::string& activityId, ResultSuccess success, Failure failure) = 0;
};

} // namespace tsr
