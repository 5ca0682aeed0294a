#pragma once

#include "base/GObjectPtr.h"
#include "base/NotificationCenter.h"
#include "plugins/push/OneSignalClient.h"
#include "plugins/push/PushSubscriptionStore.h"
#include "plugins/push/UnifiedPushConnector.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tsr {

class NotificationDisplay;
class NotificationPermissionSetting;
class OneSignalRestClient;
class UserDefaults;
struct PushNotificationContent;

// The push client on Linux, built from what the desktop has:
//  - delivery: a UnifiedPush distributor on the session bus gives the endpoint; messages
//    arrive over D-Bus as Web Push messages and are decrypted with keys made here and kept in
//    a private file (PushSubscriptionStore);
//  - the service: its REST API (the device record, tags, e-mail, SMS, external id, outcomes,
//    posting notifications), with the record's identity kept in the user defaults;
//  - display: desktop notifications (NotificationDisplay); while the application is in the
//    foreground the will-show handler decides, and a click is "opened";
//  - permission: the desktop's per-application notification switch, where it has one.
// Everything runs on the main thread, and handlers are called there.
class LinuxOneSignalClient final : public OneSignalClient,
                                   public UnifiedPushConnector::Delegate,
                                   public std::enable_shared_from_this<LinuxOneSignalClient> {
public:
    // The application action a click on a push notification activates.
    static constexpr const char* kOpenedActionName = "push-notification-opened";
    static constexpr const char* kClientVersion = "1.0.0";
    // The service's device type for a Web Push subscription of this kind.
    static constexpr int kDeviceType = 8;

    struct Configuration {
        // The application's bus name and identity.
        std::string applicationId;
        std::string description;
        std::string applicationVersion;
        std::string deviceModel;
        std::string deviceOS;
        std::filesystem::path subscriptionFile;
        UserDefaults* defaults = nullptr;
        // Null: the session bus.
        GObjectPtr<GDBusConnection> connection;
        std::shared_ptr<NotificationDisplay> display;
        // Null: notifications are always allowed.
        std::shared_ptr<NotificationPermissionSetting> permission;
        // How long the page may take to decide about a notification before it is shown.
        std::chrono::milliseconds willShowTimeout { 25000 };
    };

    explicit LinuxOneSignalClient(Configuration configuration);
    ~LinuxOneSignalClient() override;

    // The program's client: the running bundle's identity, the standard user defaults, GIO
    // notifications and the desktop's setting. Made on first use; lives as long as the process.
    static std::shared_ptr<LinuxOneSignalClient> shared();
    // The configuration shared() uses.
    static Configuration programConfiguration();

    // A click on a notification (the application action's target).
    void notificationActivated(const std::string& target);

    // OneSignalClient.
    void setWrapperSDKType(const std::string& type) override;
    void setAppId(const std::optional<std::string>& appId) override;
    void initWithLaunchOptions(const Value& launchOptions) override;
    void setServiceURL(const std::string& url) override;
    void setLogLevel(int consoleLevel, int visualLevel) override;
    void log(int level, const std::string& message) override;
    Value deviceState() override;
    void setLanguage(const std::string& language, Success success, Failure failure) override;
    void setProvidesNotificationSettingsView(bool provides) override;
    void setLaunchURLsInApp(bool inApp) override;
    void setNotificationOpenedHandler(OpenedHandler handler) override;
    void setNotificationWillShowInForegroundHandler(WillShowHandler handler) override;
    void promptForPushNotifications(bool fallbackToSettings, Response response) override;
    void registerForProvisionalAuthorization(Response response) override;
    void disablePush(bool disabled) override;
    void postNotification(const Value& notification, ResultSuccess success, Failure failure) override;
    void addPermissionObserver(std::weak_ptr<OneSignalStateObserver> observer) override;
    void addSubscriptionObserver(std::weak_ptr<OneSignalStateObserver> observer) override;
    void addEmailSubscriptionObserver(std::weak_ptr<OneSignalStateObserver> observer) override;
    void addSMSSubscriptionObserver(std::weak_ptr<OneSignalStateObserver> observer) override;
    void getTags(ResultSuccess success, Failure failure) override;
    void sendTags(const Value& tags) override;
    void deleteTags(const std::vector<std::string>& keys) override;
    bool requiresUserPrivacyConsent() override;
    void setRequiresUserPrivacyConsent(bool required) override;
    void consentGranted(bool granted) override;
    void setEmail(const std::string& email, const std::optional<std::string>& hash, Success success, Failure failure) override;
    void logoutEmail(Success success, Failure failure) override;
    void setSMSNumber(const std::string& number, const std::optional<std::string>& hash, ResultSuccess success,
        Failure failure) override;
    void logoutSMSNumber(ResultSuccess success, Failure failure) override;
    void setExternalUserId(const std::string& externalId, const std::optional<std::string>& hash, ResultSuccess success,
        Failure failure) override;
    void removeExternalUserId(ResultSuccess success, Failure failure) override;
    void setInAppMessageClickHandler(ClickHandler handler) override;
    void setInAppMessageLifecycleHandler(std::weak_ptr<OneSignalInAppMessageLifecycleHandler> handler) override;
    void addTriggers(const Value& triggers) override;
    void removeTriggersForKeys(const std::vector<std::string>& keys) override;
    std::optional<Value> getTriggerValueForKey(const std::string& key) override;
    void pauseInAppMessages(bool paused) override;
    void sendOutcome(const std::string& name, ResultSuccess success) override;
    void sendUniqueOutcome(const std::string& name, ResultSuccess success) override;
    void sendOutcomeWithValue(const std::string& name, double value, ResultSuccess success) override;
    void promptLocation() override;
    void setLocationShared(bool shared) override;
    bool isLocationShared() override;
    void enterLiveActivity(const std::string& activityId, const std::string& token, ResultSuccess success,
        Failure failure) override;
    void exitLiveActivity(const std::string& activityId, ResultSuccess success, Failure failure) override;

    // UnifiedPushConnector::Delegate.
    void unifiedPushEndpoint(const std::string& endpoint, const std::string& distributor) override;
    void unifiedPushMessage(const Bytes& message) override;
    void unifiedPushUnregistered() override;
    void unifiedPushUnavailable(const std::string& reason) override;

    // The Web Push subscription the service is given (empty until delivery has started).
    std::string endpoint() const { return m_record.endpoint; }
    std::optional<WebPushKeys> keys() const { return m_record.keys; }

private:
    // A service call that needs the device record (and consent, and an application id).
    struct RecordOperation {
        std::function<void(const std::string& playerId)> run;
        Failure fail;
    };
    enum class StateKind { Permission, Subscription, Email, SMS };

    void startDelivery();
    void startSessionIfPossible();
    bool consentMissing() const;
    bool canCallService() const;
    void whenRecordExists(RecordOperation operation);
    void createRecord();
    void flushRecordOperations();
    void failRecordOperations(const OneSignalError& error);
    void call(const std::string& method, const std::string& path, const std::optional<Value>& body,
        std::function<void(const Value&)> success, Failure failure);
    Value deviceRecord() const;
    void updatePushFields();
    int notificationTypes() const;

    void deliver(PushNotificationContent content);
    void display(const PushNotificationContent& content);
    void deliverOpened(std::shared_ptr<const OneSignalOpenedResult> result);

    Value permissionState() const;
    Value subscriptionState() const;
    Value emailState() const;
    Value smsState() const;
    // Tells the observers of the kind when the state differs from the one they last saw.
    void stateMayHaveChanged(StateKind kind);

    std::optional<std::string> storedString(const std::string& key) const;
    void store(const std::string& key, const std::optional<std::string>& value);
    bool storedFlag(const std::string& key) const;
    void storeFlag(const std::string& key, bool value);
    std::weak_ptr<LinuxOneSignalClient> weakSelf() { return weak_from_this(); }

    Configuration m_configuration;
    std::unique_ptr<OneSignalRestClient> m_rest;
    std::unique_ptr<UnifiedPushConnector> m_connector;
    PushSubscriptionStore m_store;
    PushSubscriptionRecord m_record;
    std::optional<std::string> m_unavailableReason;
    bool m_loggedUnavailable = false;
    bool m_started = false;
    bool m_sessionStarted = false;
    bool m_creatingRecord = false;
    bool m_foreground = true;
    bool m_launchURLsInApp = false;
    bool m_providesSettingsView = false;
    bool m_requiresConsent = false;
    bool m_inAppPaused = false;
    int m_consoleLevel = OneSignalLogLevel::Warn;
    int m_visualLevel = OneSignalLogLevel::None;
    std::string m_wrapperType;
    std::optional<std::string> m_appId;
    std::vector<RecordOperation> m_waiting;
    std::vector<std::string> m_uniqueOutcomesSent;
    Value m_triggers = Value::object();

    OpenedHandler m_openedHandler;
    WillShowHandler m_willShowHandler;
    ClickHandler m_clickHandler;
    std::weak_ptr<OneSignalInAppMessageLifecycleHandler> m_lifecycleHandler;
    std::vector<std::shared_ptr<const OneSignalOpenedResult>> m_pendingOpened;
    std::vector<std::weak_ptr<OneSignalStateObserver>> m_observers[4];
    Value m_lastStates[4];
    std::vector<NotificationCenter::Token> m_lifecycleObservers;
};

} // namespace tsr
