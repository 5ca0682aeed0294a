#pragma once

#include "core/TSRPlugin.h"
#include "plugins/push/OneSignalClient.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tsr {

struct TSRPluginCreation;

// The push plugin (service "OneSignalPush"): page actions that drive the push client, and
// the client's events sent back to the page on the callback ids the page registered. Every
// result keeps its callback alive, so one id can receive many events.
//
// The client comes from the presenters (OneSignalClient); without one every action logs a
// line and answers nothing. Client callbacks may arrive on any thread: each moves to the main
// thread before it touches the plugin's state. One-shot calls answer on their own callback
// id, so two calls of the same action in flight never swap answers.
class OneSignalPush final : public TSRPlugin,
                            public OneSignalStateObserver,
                            public OneSignalInAppMessageLifecycleHandler {
public:
    explicit OneSignalPush(const TSRPluginCreation& creation);
    // A plugin over a given client (tests).
    OneSignalPush(std::weak_ptr<TSRWebViewEngineProtocol> engine, std::shared_ptr<OneSignalClient> client);
    ~OneSignalPush() override;

    std::string className() const override { return "OneSignalPush"; }
    const ActionTable& actions() const override;
    void dispose() override;

    // Initialisation and device state.
    void init(const TSRInvokedUrlCommand& command);
    void getDeviceState(const TSRInvokedUrlCommand& command);
    void setLogLevel(const TSRInvokedUrlCommand& command);
    void setLanguage(const TSRInvokedUrlCommand& command);
    void setProvidesNotificationSettingsView(const TSRInvokedUrlCommand& command);
    void setLaunchURLsInApp(const TSRInvokedUrlCommand& command);

    // Notifications.
    void setNotificationOpenedHandler(const TSRInvokedUrlCommand& command);
    void setNotificationWillShowInForegroundHandler(const TSRInvokedUrlCommand& command);
    void completeNotification(const TSRInvokedUrlCommand& command);
    void promptForPushNotificationsWithUserResponse(const TSRInvokedUrlCommand& command);
    void registerForProvisionalAuthorization(const TSRInvokedUrlCommand& command);
    void disablePush(const TSRInvokedUrlCommand& command);
    void postNotification(const TSRInvokedUrlCommand& command);
    void ignored(const TSRInvokedUrlCommand& command);

    // State observers.
    void addPermissionObserver(const TSRInvokedUrlCommand& command);
    void addSubscriptionObserver(const TSRInvokedUrlCommand& command);
    void addEmailSubscriptionObserver(const TSRInvokedUrlCommand& command);
    void addSMSSubscriptionObserver(const TSRInvokedUrlCommand& command);

    // Tags, consent, identity.
    void getTags(const TSRInvokedUrlCommand& command);
    void sendTags(const TSRInvokedUrlCommand& command);
    void deleteTags(const TSRInvokedUrlCommand& command);
    void userProvidedPrivacyConsent(const TSRInvokedUrlCommand& command);
    void requiresUserPrivacyConsent(const TSRInvokedUrlCommand& command);
    void setRequiresUserPrivacyConsent(const TSRInvokedUrlCommand& command);
    void provideUserConsent(const TSRInvokedUrlCommand& command);
    void setEmail(const TSRInvokedUrlCommand& command);
    void setUnauthenticatedEmail(const TSRInvokedUrlCommand& command);
    void logoutEmail(const TSRInvokedUrlCommand& command);
    void setSMSNumber(const TSRInvokedUrlCommand& command);
    void setUnauthenticatedSMSNumber(const TSRInvokedUrlCommand& command);
    void logoutSMSNumber(const TSRInvokedUrlCommand& command);
    void setExternalUserId(const TSRInvokedUrlCommand& command);
    void removeExternalUserId(const TSRInvokedUrlCommand& command);

    // In-app messages, outcomes, location, live activities.
    void setInAppMessageClickHandler(const TSRInvokedUrlCommand& command);
    void setInAppMessageLifecycleHandler(const TSRInvokedUrlCommand& command);
    void setOnWillDisplayInAppMessageHandler(const TSRInvokedUrlCommand& command);
    void setOnDidDisplayInAppMessageHandler(const TSRInvokedUrlCommand& command);
    void setOnWillDismissInAppMessageHandler(const TSRInvokedUrlCommand& command);
    void setOnDidDismissInAppMessageHandler(const TSRInvokedUrlCommand& command);
    void addTriggers(const TSRInvokedUrlCommand& command);
    void removeTriggersForKeys(const TSRInvokedUrlCommand& command);
    void getTriggerValueForKey(const TSRInvokedUrlCommand& command);
    void pauseInAppMessages(const TSRInvokedUrlCommand& command);
    void sendOutcome(const TSRInvokedUrlCommand& command);
    void sendUniqueOutcome(const TSRInvokedUrlCommand& command);
    void sendOutcomeWithValue(const TSRInvokedUrlCommand& command);
    void promptLocation(const TSRInvokedUrlCommand& command);
    void setLocationShared(const TSRInvokedUrlCommand& command);
    void isLocationShared(const TSRInvokedUrlCommand& command);
    void enterLiveActivity(const TSRInvokedUrlCommand& command);
    void exitLiveActivity(const TSRInvokedUrlCommand& command);

    // OneSignalStateObserver.
    void onOSPermissionChanged(const OneSignalStateChanges& changes) override;
    void onOSSubscriptionChanged(const OneSignalStateChanges& changes) override;
    void onOSEmailSubscriptionChanged(const OneSignalStateChanges& changes) override;
    void onOSSMSSubscriptionChanged(const OneSignalStateChanges& changes) override;

    // OneSignalInAppMessageLifecycleHandler.
    void onWillDisplayInAppMessage(const Value& message) override;
    void onDidDisplayInAppMessage(const Value& message) override;
    void onWillDismissInAppMessage(const Value& message) override;
    void onDidDismissInAppMessage(const Value& message) override;

    // Notifications announced to the page and not yet completed.
    std::size_t pendingCompletionCount() const { return m_notificationCompletionCache.size(); }
    // True while an opened notification waits for "init".
    bool hasWaitingOpenedNotification() const { return m_actionNotification != nullptr; }

private:
    using CallbackId = std::optional<std::string>;
    using SlotsMember = CallbackId OneSignalPush::*;

    // Runs the work on the main thread with this plugin, if it still exists then: at once
    // when called there, else on a later turn of the main loop.
    void onMain(std::function<void(OneSignalPush&)> work);
    std::weak_ptr<OneSignalPush> weakSelf();

    // The result functions: OK with a dictionary (or no message), OK with a boolean, ERROR
    // with a dictionary; each keeps the callback.
    void successCallback(const CallbackId& callbackId, const std::optional<Value>& message);
    void successCallbackBoolean(const CallbackId& callbackId, bool value);
    void failureCallback(const CallbackId& callbackId, const Value& message);

    // Client callbacks that answer the command they were made for, on the main thread.
    OneSignalClient::Success answerEmpty(const TSRInvokedUrlCommand& command);
    OneSignalClient::ResultSuccess answerDictionary(const TSRInvokedUrlCommand& command);
    OneSignalClient::Failure answerFailure(const TSRInvokedUrlCommand& command, std::string logPrefix = {});

    void processNotificationOpened();
    void processNotificationWillShowInForeground(const std::shared_ptr<const OneSignalNotification>& notification);
    void notificationOpened(std::shared_ptr<const OneSignalOpenedResult> result);
    void notificationWillShow(std::shared_ptr<const OneSignalNotification> notification, OneSignalClient::Completion completion);
    // Shows every notification still waiting for the page, with a log line saying why.
    void completePendingNotifications(const char* reason);
    // Stores the callback id in the slot; true when the kind was not registered before.
    bool storeObserver(const TSRInvokedUrlCommand& command, SlotsMember slot, bool& registered);
    void sendInAppMessageEvent(SlotsMember slot, const Value& message);
    // False (with a log line) when there is no client.
    bool hasClient(const TSRInvokedUrlCommand& command) const;

    std::shared_ptr<OneSignalClient> m_client;
    // Set by "init": an opened notification is delivered to the page only after it.
    bool m_initialised = false;
    // The last opened notification not yet delivered.
    std::shared_ptr<const OneSignalOpenedResult> m_actionNotification;

    CallbackId m_notificationOpenedCallbackId;
    CallbackId m_notificationWillShowInForegroundCallbackId;
    CallbackId m_permissionObserverCallbackId;
    CallbackId m_subscriptionObserverCallbackId;
    CallbackId m_emailSubscriptionCallbackId;
    CallbackId m_smsSubscriptionCallbackId;
    CallbackId m_inAppMessageWillDisplayCallbackId;
    CallbackId m_inAppMessageDidDisplayCallbackId;
    CallbackId m_inAppMessageWillDismissCallbackId;
    CallbackId m_inAppMessageDidDismissCallbackId;
    bool m_permissionObserverRegistered = false;
    bool m_subscriptionObserverRegistered = false;
    bool m_emailObserverRegistered = false;
    bool m_smsObserverRegistered = false;

    std::map<std::string, std::shared_ptr<const OneSignalNotification>> m_receivedNotificationCache;
    std::map<std::string, OneSignalClient::Completion> m_notificationCompletionCache;
};

} // namespace tsr
