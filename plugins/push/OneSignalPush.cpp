/*
 * Connects a web page to the push service's client: actions arrive by name, become client calls,
 * and the client's answers and events go back to the page under callback ids. An action passes
 * through the table in actions(), a check that a client exists, and argument conversion before it
 * reaches m_client. Client callbacks may come on any thread, so they hold the plugin weakly and go
 * through onMain before they touch its state. A notification about to show waits in two caches
 * keyed by its id until completeNotification, init or dispose settles it, and an opened one is
 * held until init has run.
 */
#include "plugins/push/OneSignalPush.h"

#include "base/Dispatcher.h"
#include "base/JsonHelpers.h"
#include "base/Log.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRPluginFactory.h"
#include "core/TSRPluginResult.h"
#include "plugins/push/OneSignalPushSupport.h"

namespace tsr {

namespace {

// The preference that names the service's REST API (for a self-hosted or test server).
constexpr const char* kServiceURLPreference = "OneSignalServiceURL";

// Gives an empty object as the default, so that client calls such as sendTags and addTriggers are
// handed a dictionary with no entries rather than null when the page passes none.
Value dictionaryArgument(const TSRInvokedUrlCommand& command, std::size_t index)
{
    return command.argumentAtIndex(index, Value::object(), ValueClass::Dictionary);
}

// Separates "no value" from "empty value": a missing, null or non-string argument gives nullopt,
// while an empty string is returned as a string. Callers use nullopt for an absent app id or
// authentication hash.
std::optional<std::string> optionalString(const TSRInvokedUrlCommand& command, std::size_t index)
{
    Value value = command.argumentAtIndex(index, Value(), ValueClass::String);
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

// Elements that are not strings are skipped without a log line, so ["a", 3, "b"] gives "a" and
// "b". Anything other than an array gives an empty list.
std::vector<std::string> stringsOf(const Value& array)
{
    std::vector<std::string> strings;
    if (!array.is_array())
        return strings;
    for (const auto& element : array) {
        if (element.is_string())
            strings.push_back(element.get<std::string>());
    }
    return strings;
}

// An argument that has no truth value counts as false. For completeNotification this means that
// leaving out the flag suppresses the notification.
bool flagArgument(const TSRInvokedUrlCommand& command, std::size_t index)
{
    return truthValue(command.argumentAtIndex(index)).value_or(false);
}

} // namespace

// Builds the client from the presenters registered with the creation context and hands over to the
// other constructor, which also accepts a client made elsewhere.
OneSignalPush::OneSignalPush(const TSRPluginCreation& creation)
    : OneSignalPush(creation.engine, creation.presenters.make<OneSignalClient>(creation.presenterContext()))
{
}

// A null client is allowed. The plugin still exists and its actions can still be looked up, but
// those that need the client stop at hasClient. No handler can be registered here, because
// weakSelf needs the object to be owned by a shared_ptr already, which is not so during
// construction.
OneSignalPush::OneSignalPush(std::weak_ptr<TSRWebViewEngineProtocol> engine, std::shared_ptr<OneSignalClient> client)
    : TSRPlugin(std::move(engine))
    , m_client(std::move(client))
{
    if (!m_client)
        logLine("OneSignalPush: no push client on this system; push actions are not answered");
}

OneSignalPush::~OneSignalPush() = default;

// The keys are the names the page uses, so changing one breaks the page's calls even if the method
// keeps its name. The table is a function-local static, built on the first call and shared by all
// instances, so it must not hold anything that belongs to one plugin object.
const TSRPlugin::ActionTable& OneSignalPush::actions() const
{
    static const ActionTable table {
        { "init", action(&OneSignalPush::init) },
        { "getDeviceState", action(&OneSignalPush::getDeviceState) },
        { "setLogLevel", action(&OneSignalPush::setLogLevel) },
        { "setLanguage", action(&OneSignalPush::setLanguage) },
        { "setProvidesNotificationSettingsView", action(&OneSignalPush::setProvidesNotificationSettingsView) },
        { "setLaunchURLsInApp", action(&OneSignalPush::setLaunchURLsInApp) },
        { "setNotificationOpenedHandler", action(&OneSignalPush::setNotificationOpenedHandler) },
        { "setNotificationWillShowInForegroundHandler", action(&OneSignalPush::setNotificationWillShowInForegroundHandler) },
        { "completeNotification", action(&OneSignalPush::completeNotification) },
        { "promptForPushNotificationsWithUserResponse", action(&OneSignalPush::promptForPushNotificationsWithUserResponse) },
        { "registerForProvisionalAuthorization", action(&OneSignalPush::registerForProvisionalAuthorization) },
        { "disablePush", action(&OneSignalPush::disablePush) },
        { "postNotification", action(&OneSignalPush::postNotification) },
        { "clearOneSignalNotifications", action(&OneSignalPush::ignored) },
        { "unsubscribeWhenNotificationsAreDisabled", action(&OneSignalPush::ignored) },
        { "removeNotification", action(&OneSignalPush::ignored) },
        { "removeGroupedNotifications", action(&OneSignalPush::ignored) },
        { "addPermissionObserver", action(&OneSignalPush::addPermissionObserver) },
        { "addSubscriptionObserver", action(&OneSignalPush::addSubscriptionObserver) },
        { "addEmailSubscriptionObserver", action(&OneSignalPush::addEmailSubscriptionObserver) },
        { "addSMSSubscriptionObserver", action(&OneSignalPush::addSMSSubscriptionObserver) },
        { "getTags", action(&OneSignalPush::getTags) },
        { "sendTags", action(&OneSignalPush::sendTags) },
        { "deleteTags", action(&OneSignalPush::deleteTags) },
        { "userProvidedPrivacyConsent", action(&OneSignalPush::userProvidedPrivacyConsent) },
        { "requiresUserPrivacyConsent", action(&OneSignalPush::requiresUserPrivacyConsent) },
        { "setRequiresUserPrivacyConsent", action(&OneSignalPush::setRequiresUserPrivacyConsent) },
        { "provideUserConsent", action(&OneSignalPush::provideUserConsent) },
        { "setEmail", action(&OneSignalPush::setEmail) },
        { "setUnauthenticatedEmail", action(&OneSignalPush::setUnauthenticatedEmail) },
        { "logoutEmail", action(&OneSignalPush::logoutEmail) },
        { "setSMSNumber", action(&OneSignalPush::setSMSNumber) },
        { "setUnauthenticatedSMSNumber", action(&OneSignalPush::setUnauthenticatedSMSNumber) },
        { "logoutSMSNumber", action(&OneSignalPush::logoutSMSNumber) },
        { "setExternalUserId", action(&OneSignalPush::setExternalUserId) },
        { "removeExternalUserId", action(&OneSignalPush::removeExternalUserId) },
        { "setInAppMessageClickHandler", action(&OneSignalPush::setInAppMessageClickHandler) },
        { "setInAppMessageLifecycleHandler", action(&OneSignalPush::setInAppMessageLifecycleHandler) },
        { "setOnWillDisplayInAppMessageHandler", action(&OneSignalPush::setOnWillDisplayInAppMessageHandler) },
        { "setOnDidDisplayInAppMessageHandler", action(&OneSignalPush::setOnDidDisplayInAppMessageHandler) },
        { "setOnWillDismissInAppMessageHandler", action(&OneSignalPush::setOnWillDismissInAppMessageHandler) },
        { "setOnDidDismissInAppMessageHandler", action(&OneSignalPush::setOnDidDismissInAppMessageHandler) },
        { "addTriggers", action(&OneSignalPush::addTriggers) },
        { "removeTriggersForKeys", action(&OneSignalPush::removeTriggersForKeys) },
        { "getTriggerValueForKey", action(&OneSignalPush::getTriggerValueForKey) },
        { "pauseInAppMessages", action(&OneSignalPush::pauseInAppMessages) },
        { "sendOutcome", action(&OneSignalPush::sendOutcome) },
        { "sendUniqueOutcome", action(&OneSignalPush::sendUniqueOutcome) },
        { "sendOutcomeWithValue", action(&OneSignalPush::sendOutcomeWithValue) },
        { "promptLocation", action(&OneSignalPush::promptLocation) },
        { "setLocationShared", action(&OneSignalPush::setLocationShared) },
        { "isLocationShared", action(&OneSignalPush::isLocationShared) },
        { "enterLiveActivity", action(&OneSignalPush::enterLiveActivity) },
        { "exitLiveActivity", action(&OneSignalPush::exitLiveActivity) },
    };
    return table;
}

// The pending completions run before the base class is disposed.
void OneSignalPush::dispose()
{
    // The client would otherwise wait for answers that can no longer come.
    completePendingNotifications("the page is going away");
    TSRPlugin::dispose();
}

// Relies on shared_from_this, which throws std::bad_weak_ptr when no shared_ptr owns the object.
// Call it neither from a constructor nor from the destructor.
std::weak_ptr<OneSignalPush> OneSignalPush::weakSelf()
{
    return std::static_pointer_cast<OneSignalPush>(shared_from_this());
}

// Runs the work at once when already on the main thread and queues it otherwise. A client that
// calls back synchronously on the main thread can therefore have its answer sent to the page
// before the client method returns. Callers must not assume that the work has run, or will run
// later, when this returns.
void OneSignalPush::onMain(std::function<void(OneSignalPush&)> work)
{
    // Only a weak reference travels with the queued work, so a queued task does not prolong the
    // plugin's life; if the plugin is gone by the time the task runs, the work is dropped.
    auto run = [weak = weakSelf(), work = std::move(work)] {
        if (auto self = weak.lock())
            work(*self);
    };
    auto& dispatcher = Dispatcher::shared();
    if (dispatcher.isMainThread())
        run();
    else
        dispatcher.dispatchMain(std::move(run));
}

// The guard in front of client calls. When it fails the page gets neither a success nor an error,
// only a log line is written, so an action must return without using m_client.
bool OneSignalPush::hasClient(const TSRInvokedUrlCommand& command) const
{
    if (m_client)
        return true;
    logf("OneSignalPush: '{}' not run: no push client on this system", command.methodName());
    return false;
}

// MARK: - Results

void OneSignalPush::successCallback(const CallbackId& callbackId, const std::optional<Value>& message)
{
    // A message that is absent and a message that is null are different: nullopt sends a result
    // without a payload, while a Value holding null is sent as the payload.
    auto result = message ? TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, *message)
                          : TSRPluginResult::resultWithStatus(TSRCommandStatus_OK);
    // Keeps the callback id open after this result. The observers and handlers send many results
    // under one id, and a result that closed it would cut off every later event. One-time answers
    // share this path and leave their ids open too.
    result.setKeepCallbackAsBool(true);
    // Without a delegate there is no page to reach, and the result is dropped.
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, callbackId);
}

// Sends a bare boolean as the payload, for the actions whose page side expects that rather than a
// dictionary.
void OneSignalPush::successCallbackBoolean(const CallbackId& callbackId, bool value)
{
    auto result = TSRPluginResult::resultWithStatusAsBool(TSRCommandStatus_OK, value);
    result.setKeepCallbackAsBool(true);
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, callbackId);
}

// Sends an error status, and like the success path it keeps the callback id open.
void OneSignalPush::failureCallback(const CallbackId& callbackId, const Value& message)
{
    auto result = TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, message);
    result.setKeepCallbackAsBool(true);
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, callbackId);
}

// Builds a success callback that can outlive the command: it copies the callback id and does not
// refer to the command, since the client may answer long after the action has returned.
OneSignalClient::Success OneSignalPush::answerEmpty(const TSRInvokedUrlCommand& command)
{
    return [weak = weakSelf(), callbackId = command.callbackId()] {
        if (auto self = weak.lock())
            self->onMain([callbackId](OneSignalPush& plugin) { plugin.successCallback(callbackId, std::nullopt); });
    };
}

// The same as answerEmpty for answers that carry data. The dictionary arrives by reference, so the
// inner lambda copies it before the work may be queued for the main thread.
OneSignalClient::ResultSuccess OneSignalPush::answerDictionary(const TSRInvokedUrlCommand& command)
{
    return [weak = weakSelf(), callbackId = command.callbackId()](const Value& dictionary) {
        if (auto self = weak.lock())
            self->onMain([callbackId, dictionary](OneSignalPush& plugin) { plugin.successCallback(callbackId, dictionary); });
    };
}

// The page receives error.userInfo only. The description goes to the client's log, and only when a
// prefix is given: with "Set external user id Failure with error: " and the description "timeout"
// the log line ends in "error: timeout". An empty prefix writes nothing.
OneSignalClient::Failure OneSignalPush::answerFailure(const TSRInvokedUrlCommand& command, std::string logPrefix)
{
    return [weak = weakSelf(), callbackId = command.callbackId(), logPrefix = std::move(logPrefix)](
               const OneSignalError& error) {
        // The lock keeps the plugin alive while onMain is called from the client's thread, since
        // onMain itself calls shared_from_this.
        if (auto self = weak.lock()) {
            self->onMain([callbackId, error, logPrefix](OneSignalPush& plugin) {
                if (!logPrefix.empty() && plugin.m_client)
                    plugin.m_client->log(OneSignalLogLevel::Verbose, logPrefix + error.description);
                plugin.failureCallback(callbackId, error.userInfo);
            });
        }
    };
}

// MARK: - Initialisation and device state

void OneSignalPush::init(const TSRInvokedUrlCommand& command)
{
    if (!hasClient(command))
        return;
    // Notifications still waiting for the page would be lost with the old caches.
    completePendingNotifications("init was called again");
    m_receivedNotificationCache.clear();
    m_notificationCompletionCache.clear();
    // Set before the client is started, so that an opened notification reported during the start
    // is passed straight to the page by notificationOpened instead of being held.
    m_initialised = true;
    // The service URL is handed over before initOneSignalObject runs, so that the client already
    // has it by then. Without the preference the client is not told anything and keeps its own
    // default.
    if (auto delegate = commandDelegate()) {
        if (auto url = delegate->settings().stringForKey(kServiceURLPreference))
            m_client->setServiceURL(*url);
    }
    // No launch options exist here, so null is passed for them. The app id is nullopt when the
    // page gives no string.
    initOneSignalObject(*m_client, Value(), optionalString(command, 0));
    // Delivers a notification opened before init. If the client already reported it during the
    // call above, it has been delivered and the slot is empty, so it is not sent twice.
    if (m_actionNotification)
        processNotificationOpened();
}

// Answered directly from the client's current state, without a callback in between.
void OneSignalPush::getDeviceState(const TSRInvokedUrlCommand& command)
{
    if (!hasClient(command))
        return;
    successCallback(command.callbackId(), m_client->deviceState());
}

// The first number is the console level and the second the visual level; fractions are cut off by
// the conversion to int.
void OneSignalPush::setLogLevel(const TSRInvokedUrlCommand& command)
{
    if (!hasClient(command))
        return;
    m_client->setLogLevel(static_cast<int>(command.numberArgument(0)), static_cast<int>(command.numberArgument(1)));
}

void OneSignalPush::setLanguage(const TSRInvokedUrlCommand& command)
{
    if (!hasClient(command))
        return;
    m_client->setLanguage(command.stringArgument(0), answerEmpty(command), answerFailure(command));
}

void OneSignalPush::setProvidesNotificationSettingsView(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->setProvidesNotificationSettingsView(flagArgument(command, 0));
}

void OneSignalPush::setLaunchURLsInApp(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->setLaunchURLsInApp(flagArgument(command, 0));
}

// MARK: - Notifications

void OneSignalPush::setNotificationOpenedHandler(const TSRInvokedUrlCommand& command)
{
    if (!hasClient(command))
        return;
    // Stored in a member rather than captured by the handler, so that a notification held until
    // init is sent under the id that is current at that time. Calling the action again moves later
    // events to the new id.
    m_notificationOpenedCallbackId = command.callbackId();
    // The client stores this handler and the plugin owns a share of the client, so capturing a
    // shared_ptr here would make a cycle that keeps both alive.
    m_client->setNotificationOpenedHandler([weak = weakSelf()](std::shared_ptr<const OneSignalOpenedResult> result) {
        if (auto self = weak.lock())
            self->onMain([result](OneSignalPush& plugin) { plugin.notificationOpened(result); });
    });
}

// There is one slot, not a queue: if two notifications are opened before init, the later one
// replaces the earlier and only that one reaches the page.
void OneSignalPush::notificationOpened(std::shared_ptr<const OneSignalOpenedResult> result)
{
    m_actionNotification = std::move(result);
    // Before "init" the page may not be ready for it: it waits.
    if (m_initialised)
        processNotificationOpened();
}

// Called from both notificationOpened and init, whichever comes second, and does nothing when the
// slot is empty. The slot is cleared after the result has been handed over, which is what prevents
// a second delivery.
void OneSignalPush::processNotificationOpened()
{
    if (!m_actionNotification)
        return;
    auto parsed = tsr_JSONObject(m_actionNotification->jsonText);
    if (!parsed)
        return;
    successCallback(m_notificationOpenedCallbackId, *parsed);
    m_actionNotification.reset();
}

void OneSignalPush::setNotificationWillShowInForegroundHandler(const TSRInvokedUrlCommand& command)
{
    if (!hasClient(command))
        return;
    m_notificationWillShowInForegroundCallbackId = command.callbackId();
    m_client->setNotificationWillShowInForegroundHandler(
        [weak = weakSelf()](std::shared_ptr<const OneSignalNotification> notification, OneSignalClient::Completion completion) {
            if (auto self = weak.lock()) {
                // The lambda is mutable so that the completion can be moved out of it. That is
                // sound because onMain runs its work at most once.
                self->onMain([notification, completion = std::move(completion)](OneSignalPush& plugin) mutable {
                    plugin.notificationWillShow(notification, std::move(completion));
                });
            }
        });
}

// First half of the exchange with the page: the notification and its completion are kept under the
// notification's id, then the page is told. The page ends it by sending completeNotification with
// the same id.
void OneSignalPush::notificationWillShow(
    std::shared_ptr<const OneSignalNotification> notification, OneSignalClient::Completion completion)
{
    if (!notification)
        return;
    // Both caches are filled before the page hears of the notification, because
    // completeNotification looks the id up there. The two maps must gain and lose an id together.
    m_receivedNotificationCache[notification->notificationId] = notification;
    m_notificationCompletionCache[notification->notificationId] = std::move(completion);
    processNotificationWillShowInForeground(notification);
}

void OneSignalPush::processNotificationWillShowInForeground(const std::shared_ptr<const OneSignalNotification>& notification)
{
    if (auto parsed = tsr_JSONObject(notification->jsonText))
        successCallback(m_notificationWillShowInForegroundCallbackId, *parsed);
}

// Second half of the exchange started by notificationWillShow. The first argument is the
// notification id and the second says whether to show it: true passes the notification to the
// completion, false passes nullptr, which suppresses it.
void OneSignalPush::completeNotification(const TSRInvokedUrlCommand& command)
{
    if (!hasClient(command))
        return;
    const std::string notificationId = command.stringArgument(0);
    const bool show = flagArgument(command, 1);
    auto found = m_notificationCompletionCache.find(notificationId);
    // Reached for an unknown id and also for one already settled, for example when the page
    // completes the same notification twice or after init has emptied the caches. It is logged
    // through the client and nothing else happens.
    if (found == m_notificationCompletionCache.end()) {
        m_client->log(OneSignalLogLevel::Error,
            "OneSignal (objc): could not find notification completion block with id: " + notificationId);
        return;
    }
    // The completion and the notification are taken out and both entries erased before the call.
    // The completion may run code that comes back into this plugin, and it must then find the id
    // gone and no iterator in use.
    auto completion = std::move(found->second);
    auto notification = m_receivedNotificationCache[notificationId];
    m_notificationCompletionCache.erase(found);
    m_receivedNotificationCache.erase(notificationId);
    if (completion)
        completion(show ? notification : nullptr);
}

// Settles what the page has not answered by showing it, so that a notification is not lost because
// the page was reloaded or closed.
void OneSignalPush::completePendingNotifications(const char* reason)
{
    // The maps are swapped for empty ones first. A completion that leads to a new notification
    // then changes the members and not the map being looped over, and none of these completions
    // can be called again through completeNotification.
    auto completions = std::exchange(m_notificationCompletionCache, {});
    auto notifications = std::exchange(m_receivedNotificationCache, {});
    for (auto& [notificationId, completion] : completions) {
        logf("OneSignalPush: {}: showing notification '{}' that was still waiting for completeNotification", reason,
            notificationId);
        if (completion)
            completion(notifications[notificationId]);
    }
}

// The answer is a plain boolean, unlike that of registerForProvisionalAuthorization.
void OneSignalPush::promptForPushNotificationsWithUserResponse(const TSRInvokedUrlCommand& command)
{
    if (!hasClient(command))
        return;
    m_client->promptForPushNotifications(
        flagArgument(command, 0), [weak = weakSelf(), callbackId = command.callbackId()](bool accepted) {
            if (auto self = weak.lock())
                self->onMain([callbackId, accepted](OneSignalPush& plugin) { plugin.successCallbackBoolean(callbackId, accepted); });
        });
}

void OneSignalPush::registerForProvisionalAuthorization(const TSRInvokedUrlCommand& command)
{
    if (!hasClient(command))
        return;
    m_client->registerForProvisionalAuthorization([weak = weakSelf(), callbackId = command.callbackId()](bool accepted) {
        if (auto self = weak.lock()) {
            self->onMain([callbackId, accepted](OneSignalPush& plugin) {
                // The value is the text "true" or "false", not a JSON boolean. In JavaScript the
                // string "false" counts as true, so the page has to compare the text.
                plugin.successCallback(callbackId, Value::object({ { "accepted", accepted ? "true" : "false" } }));
            });
        }
    });
}

void OneSignalPush::disablePush(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->disablePush(flagArgument(command, 0));
}

// Success goes through answerDictionary, but failure has its own callback because the page gets
// only part of the error here.
void OneSignalPush::postNotification(const TSRInvokedUrlCommand& command)
{
    if (!hasClient(command))
        return;
    m_client->postNotification(dictionaryArgument(command, 0), answerDictionary(command),
        [weak = weakSelf(), callbackId = command.callbackId()](const OneSignalError& error) {
            Value message;
            // Picks out what the service sent back: userInfo {"returned": {"errors": ["x"]}}
            // reaches the page as {"errors": ["x"]}. If userInfo is not an object or has no such
            // entry, the page gets the fixed message below.
            if (auto returned = error.userInfo.find("returned"); error.userInfo.is_object() && returned != error.userInfo.end())
                message = *returned;
            else
                message = Value::object({ { "error", "HTTP no response error" } });
            if (auto self = weak.lock())
                self->onMain([callbackId, message](OneSignalPush& plugin) { plugin.failureCallback(callbackId, message); });
        });
}

// Target for action names that the page may send but that have no effect here. They stay in the
// table so that they are recognised, and the page receives no result for them.
void OneSignalPush::ignored(const TSRInvokedUrlCommand&) { }

// MARK: - State observers

bool OneSignalPush::storeObserver(const TSRInvokedUrlCommand& command, SlotsMember slot, bool& registered)
{
    // Stored before the check, so a repeated call still redirects the events. Without a client the
    // flag stays false.
    this->*slot = command.callbackId();
    if (registered || !m_client)
        return false;
    registered = true;
    return true;
}

void OneSignalPush::addPermissionObserver(const TSRInvokedUrlCommand& command)
{
    if (storeObserver(command, &OneSignalPush::m_permissionObserverCallbackId, m_permissionObserverRegistered))
        m_client->addPermissionObserver(weakSelf());
}

void OneSignalPush::addSubscriptionObserver(const TSRInvokedUrlCommand& command)
{
    if (storeObserver(command, &OneSignalPush::m_subscriptionObserverCallbackId, m_subscriptionObserverRegistered))
        m_client->addSubscriptionObserver(weakSelf());
}

void OneSignalPush::addEmailSubscriptionObserver(const TSRInvokedUrlCommand& command)
{
    if (storeObserver(command, &OneSignalPush::m_emailSubscriptionCallbackId, m_emailObserverRegistered))
        m_client->addEmailSubscriptionObserver(weakSelf());
}

void OneSignalPush::addSMSSubscriptionObserver(const TSRInvokedUrlCommand& command)
{
    if (storeObserver(command, &OneSignalPush::m_smsSubscriptionCallbackId, m_smsObserverRegistered))
        m_client->addSMSSubscriptionObserver(weakSelf());
}

// Called by the client on any thread. The dictionary is made before the hop to the main thread,
// because the changes are only a reference; the callback id is read on the main thread, where
// storeObserver writes it.
void OneSignalPush::onOSPermissionChanged(const OneSignalStateChanges& changes)
{
    onMain([message = changes.toDictionary()](OneSignalPush& plugin) {
        plugin.successCallback(plugin.m_permissionObserverCallbackId, message);
    });
}

void OneSignalPush::onOSSubscriptionChanged(const OneSignalStateChanges& changes)
{
    onMain([message = changes.toDictionary()](OneSignalPush& plugin) {
        plugin.successCallback(plugin.m_subscriptionObserverCallbackId, message);
    });
}

// The shared state type uses the key "isSubscribed" for every channel, while the page expects
// "isEmailSubscribed" here, so the key is renamed in both the old and the new state. The SMS
// version does the same with "isSMSSubscribed".
void OneSignalPush::onOSEmailSubscriptionChanged(const OneSignalStateChanges& changes)
{
    onMain([message = renameStateChangesKey(changes.from, changes.to, "isSubscribed", "isEmailSubscribed")](
               OneSignalPush& plugin) { plugin.successCallback(plugin.m_emailSubscriptionCallbackId, message); });
}

void OneSignalPush::onOSSMSSubscriptionChanged(const OneSignalStateChanges& changes)
{
    onMain([message = renameStateChangesKey(changes.from, changes.to, "isSubscribed", "isSMSSubscribed")](
               OneSignalPush& plugin) { plugin.successCallback(plugin.m_smsSubscriptionCallbackId, message); });
}

// MARK: - Tags, consent, identity

void OneSignalPush::getTags(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->getTags(answerDictionary(command), [](const OneSignalError&) { });
}

void OneSignalPush::sendTags(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->sendTags(dictionaryArgument(command, 0));
}

// The argument list itself is the list of keys, unlike removeTriggersForKeys, which expects an
// array as its first argument.
void OneSignalPush::deleteTags(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->deleteTags(stringsOf(command.arguments()));
}

// The client reports whether consent is still outstanding, and this is its opposite. The page
// therefore gets true both when consent was given and when none is required.
void OneSignalPush::userProvidedPrivacyConsent(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        successCallbackBoolean(command.callbackId(), !m_client->requiresUserPrivacyConsent());
}

void OneSignalPush::requiresUserPrivacyConsent(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        successCallback(command.callbackId(), Value::object({ { "value", m_client->requiresUserPrivacyConsent() } }));
}

// An empty argument list leaves the setting alone. Without that check flagArgument would read the
// missing value as false and switch the requirement off. provideUserConsent has the same check, so
// that a bare call does not withdraw consent.
void OneSignalPush::setRequiresUserPrivacyConsent(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command) && !command.arguments().empty())
        m_client->setRequiresUserPrivacyConsent(flagArgument(command, 0));
}

void OneSignalPush::provideUserConsent(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command) && !command.arguments().empty())
        m_client->consentGranted(flagArgument(command, 0));
}

void OneSignalPush::setEmail(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->setEmail(command.stringArgument(0), optionalString(command, 1), answerEmpty(command), answerFailure(command));
}

// Takes the same client call as setEmail but passes nullopt as the hash, even if the page sent a
// second argument.
void OneSignalPush::setUnauthenticatedEmail(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->setEmail(command.stringArgument(0), std::nullopt, answerEmpty(command), answerFailure(command));
}

void OneSignalPush::logoutEmail(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->logoutEmail(answerEmpty(command), answerFailure(command));
}

void OneSignalPush::setSMSNumber(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->setSMSNumber(
            command.stringArgument(0), optionalString(command, 1), answerDictionary(command), answerFailure(command));
}

void OneSignalPush::setUnauthenticatedSMSNumber(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->setSMSNumber(command.stringArgument(0), std::nullopt, answerDictionary(command), answerFailure(command));
}

void OneSignalPush::logoutSMSNumber(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->logoutSMSNumber(answerDictionary(command), answerFailure(command));
}

void OneSignalPush::setExternalUserId(const TSRInvokedUrlCommand& command)
{
    if (!hasClient(command))
        return;
    // The hash is optional, so the second argument is read only if the page sent one.
    const auto hash = command.arguments().size() > 1 ? optionalString(command, 1) : std::nullopt;
    m_client->setExternalUserId(command.stringArgument(0), hash, answerDictionary(command),
        answerFailure(command, "Set external user id Failure with error: "));
}

void OneSignalPush::removeExternalUserId(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->removeExternalUserId(
            answerDictionary(command), answerFailure(command, "Remove external user id Failure with error: "));
}

// MARK: - In-app messages

void OneSignalPush::setInAppMessageClickHandler(const TSRInvokedUrlCommand& command)
{
    // This handler captures the callback id directly, so calling the action again replaces the
    // handler together with its id.
    if (!hasClient(command))
        return;
    m_client->setInAppMessageClickHandler([weak = weakSelf(), callbackId = command.callbackId()](const OneSignalInAppAction& action) {
        auto optionalText = [](const std::optional<std::string>& text) { return text ? Value(*text) : Value(); };
        // Looks a key up in the action's raw JSON and gives null when the JSON is not an object or
        // lacks the key. The object check comes first because only an object has keys.
        auto entry = [&](const char* key) {
            const Value& json = action.jsonRepresentation;
            auto found = json.is_object() ? json.find(key) : json.end();
            return json.is_object() && found != json.end() ? *found : Value();
        };
        // Built on the client's thread from the action alone, before the plugin is touched. The
        // set of keys is fixed: a missing name, URL, outcomes or tags entry is sent as null and
        // not left out.
        Value message = Value::object({
            { "clickName", optionalText(action.clickName) },
            { "clickUrl", optionalText(action.clickUrl) },
            { "firstClick", action.firstClick },
            { "closesMessage", action.closesMessage },
            { "outcomes", entry("outcomes") },
            { "tags", entry("tags") },
        });
        if (auto self = weak.lock())
            self->onMain([callbackId, message](OneSignalPush& plugin) { plugin.successCallback(callbackId, message); });
    });
}

// Registers the plugin for all four lifecycle events at once. Which of them reach the page depends
// on the callback ids stored by the four setOn... actions below, and these may be called before or
// after this one.
void OneSignalPush::setInAppMessageLifecycleHandler(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->setInAppMessageLifecycleHandler(weakSelf());
}

// Only stores the id and does not need a client, so there is no hasClient check here or in the
// three actions that follow.
void OneSignalPush::setOnWillDisplayInAppMessageHandler(const TSRInvokedUrlCommand& command)
{
    m_inAppMessageWillDisplayCallbackId = command.callbackId();
}

void OneSignalPush::setOnDidDisplayInAppMessageHandler(const TSRInvokedUrlCommand& command)
{
    m_inAppMessageDidDisplayCallbackId = command.callbackId();
}

void OneSignalPush::setOnWillDismissInAppMessageHandler(const TSRInvokedUrlCommand& command)
{
    m_inAppMessageWillDismissCallbackId = command.callbackId();
}

void OneSignalPush::setOnDidDismissInAppMessageHandler(const TSRInvokedUrlCommand& command)
{
    m_inAppMessageDidDismissCallbackId = command.callbackId();
}

// The slot is a pointer to one of the callback id members and not a copy of its value. It is read
// on the main thread at delivery, so an id stored while the event was queued is still used.
void OneSignalPush::sendInAppMessageEvent(SlotsMember slot, const Value& message)
{
    onMain([slot, message](OneSignalPush& plugin) {
        // An empty slot means that the page did not ask for this event, so it is skipped. The
        // state observers need no such check because they store the id before they register.
        if (plugin.*slot)
            plugin.successCallback(plugin.*slot, message);
    });
}

void OneSignalPush::onWillDisplayInAppMessage(const Value& message)
{
    sendInAppMessageEvent(&OneSignalPush::m_inAppMessageWillDisplayCallbackId, message);
}

void OneSignalPush::onDidDisplayInAppMessage(const Value& message)
{
    sendInAppMessageEvent(&OneSignalPush::m_inAppMessageDidDisplayCallbackId, message);
}

void OneSignalPush::onWillDismissInAppMessage(const Value& message)
{
    sendInAppMessageEvent(&OneSignalPush::m_inAppMessageWillDismissCallbackId, message);
}

void OneSignalPush::onDidDismissInAppMessage(const Value& message)
{
    sendInAppMessageEvent(&OneSignalPush::m_inAppMessageDidDismissCallbackId, message);
}

void OneSignalPush::addTriggers(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->addTriggers(dictionaryArgument(command, 0));
}

void OneSignalPush::removeTriggersForKeys(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->removeTriggersForKeys(stringsOf(command.argumentAtIndex(0, Value::array(), ValueClass::Array)));
}

void OneSignalPush::getTriggerValueForKey(const TSRInvokedUrlCommand& command)
{
    if (!hasClient(command))
        return;
    auto value = m_client->getTriggerValueForKey(command.stringArgument(0));
    // The answer has a "value" key in either case. It is null when the client has no value for the
    // trigger, so the page cannot tell that apart from a stored null.
    successCallback(command.callbackId(), Value::object({ { "value", value ? *value : Value() } }));
}

void OneSignalPush::pauseInAppMessages(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->pauseInAppMessages(flagArgument(command, 0));
}

// MARK: - Outcomes, location, live activities

void OneSignalPush::sendOutcome(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->sendOutcome(command.stringArgument(0), answerDictionary(command));
}

void OneSignalPush::sendUniqueOutcome(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->sendUniqueOutcome(command.stringArgument(0), answerDictionary(command));
}

void OneSignalPush::sendOutcomeWithValue(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->sendOutcomeWithValue(command.stringArgument(0), command.numberArgument(1), answerDictionary(command));
}

void OneSignalPush::promptLocation(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->promptLocation();
}

void OneSignalPush::setLocationShared(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->setLocationShared(flagArgument(command, 0));
}

// Wraps the flag in a dictionary under "value", as requiresUserPrivacyConsent does, and not as a
// bare boolean.
void OneSignalPush::isLocationShared(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        successCallback(command.callbackId(), Value::object({ { "value", m_client->isLocationShared() } }));
}

// The first argument is the activity id and the second the token. exitLiveActivity needs only the
// id.
void OneSignalPush::enterLiveActivity(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->enterLiveActivity(
            command.stringArgument(0), command.stringArgument(1), answerDictionary(command), answerFailure(command));
}

void OneSignalPush::exitLiveActivity(const TSRInvokedUrlCommand& command)
{
    if (hasClient(command))
        m_client->exitLiveActivity(command.stringArgument(0), answerDictionary(command), answerFailure(command));
}

} // namespace tsr
