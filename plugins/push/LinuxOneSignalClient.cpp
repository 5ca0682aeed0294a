/*
 * Receives encrypted push messages through UnifiedPush, shows them as desktop notifications and
 * keeps this device's record at OneSignal up to date. initWithLaunchOptions() starts delivery and,
 * once setAppId() and any required consent allow it, the session. A message passes through
 * decryption, parsing, deliver() and display(), and a click returns through
 * notificationActivated(). Calls that need the device record wait in m_waiting until
 * createRecord() has stored its id. Persistent facts live in the user defaults and the
 * subscription file, and stateMayHaveChanged() compares snapshots to tell observers about changes.
 */
#include "plugins/push/LinuxOneSignalClient.h"

#include "base/Assertions.h"
#include "base/Bundle.h"
#include "base/Dispatcher.h"
#include "base/JsonHelpers.h"
#include "base/Log.h"
#include "base/Owned.h"
#include "base/Url.h"
#include "base/UserDefaults.h"
#include "core/TSRURLOpener.h"
#include "plugins/push/Base64Url.h"
#include "plugins/push/DesktopNotificationSetting.h"
#include "plugins/push/GioNotificationDisplay.h"
#include "plugins/push/NotificationDisplay.h"
#include "plugins/push/NotificationPermissionSetting.h"
#include "plugins/push/OneSignalRestClient.h"
#include "plugins/push/PushNotificationContent.h"
#include "plugins/push/WebPushMessage.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace tsr {

namespace {

// User-defaults keys: the service's records of this device and what the page chose.
constexpr const char* kAppIdKey = "OneSignalAppId";
// The presence of this id is the test for "the service has a record of this device". Removing it
// makes the next session create a new record.
constexpr const char* kPlayerIdKey = "OneSignalPlayerId";
constexpr const char* kEmailPlayerIdKey = "OneSignalEmailPlayerId";
constexpr const char* kEmailAddressKey = "OneSignalEmailAddress";
constexpr const char* kSMSPlayerIdKey = "OneSignalSMSPlayerId";
constexpr const char* kSMSNumberKey = "OneSignalSMSNumber";
// An absent flag reads as false through storedFlag(), so push starts enabled and consent starts as
// not given. kLocationSharedKey is the exception: isLocationShared() takes its absence as true.
constexpr const char* kPushDisabledKey = "OneSignalPushDisabled";
constexpr const char* kConsentGrantedKey = "OneSignalConsentGranted";
constexpr const char* kLocationSharedKey = "OneSignalLocationShared";
constexpr const char* kHasPromptedKey = "OneSignalHasPrompted";

// Device types of the service's other records.
constexpr int kEmailDeviceType = 11;
constexpr int kSMSDeviceType = 14;
// notification_types: subscribed, no permission, unsubscribed by the application, and this
// client's error state for a device without a push endpoint (no distributor).
constexpr int kSubscribed = 1;
constexpr int kNoPermission = 0;
constexpr int kUnsubscribed = -2;
constexpr int kNoEndpoint = -3;

// Permission status values of the state dictionaries.
constexpr int kStatusDenied = 1;
constexpr int kStatusAuthorized = 2;

constexpr std::size_t kDescriptionLimit = 100;

Value optionalText(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

// Puts the text in the description and also in an object under "error", so that a locally made
// error has an object for details just as one built in call() does.
OneSignalError errorWith(const std::string& text) { return OneSignalError { text, Value::object({ { "error", text } }) }; }

// The page's language as the service wants it: the two-letter code of the locale.
std::string languageCode()
{
    // The variables are tried in gettext's order of precedence, and unset or empty ones are
    // skipped.
    for (const char* variable : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        std::string code(value);
        // Cuts at the first separator: "de_AT.UTF-8" gives "de", and the list "pt_BR:en" gives
        // "pt".
        code = code.substr(0, code.find_first_of(":_.@"));
        // The "C" and "POSIX" locales name no language, so the search ends with the default
        // instead of trying the weaker variables.
        if (code == "C" || code == "POSIX" || code.empty())
            break;
        return code;
    }
    return "en";
}

// The local offset from UTC, including daylight saving time if it applies now. GLib counts in
// microseconds, so UTC+2 comes out as 7200, and zones west of UTC are negative.
long timezoneOffsetSeconds()
{
    GDateTime* now = g_date_time_new_now_local();
    const long offset = static_cast<long>(g_date_time_get_utc_offset(now) / G_TIME_SPAN_SECOND);
    g_date_time_unref(now);
    return offset;
}

// A file that is missing or unreadable gives an empty string, which the caller replaces with a
// default.
std::string firstLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// Searching backwards from position 0 can match only at the start, so this is a prefix test. It is
// case-sensitive.
bool isWebURL(const std::string& text) { return text.rfind("https://", 0) == 0 || text.rfind("http://", 0) == 0; }

} // namespace

LinuxOneSignalClient::LinuxOneSignalClient(Configuration configuration)
    : m_configuration(std::move(configuration))
    , m_rest(std::make_unique<OneSignalRestClient>())
    , m_store(m_configuration.subscriptionFile)
{
    m_rest->setHeader("SDK-Version", std::string("onesignal/linux/") + kClientVersion);
    // m_foreground follows the application's lifecycle and decides in deliver() whether the page
    // is asked before a notification is shown.
    auto& center = NotificationCenter::defaultCenter();
    m_lifecycleObservers.push_back(
        center.addObserver(notifications::DidEnterBackground, [this](const Notification&) { m_foreground = false; }));
    m_lifecycleObservers.push_back(
        center.addObserver(notifications::WillEnterForeground, [this](const Notification&) { m_foreground = true; }));
    // The desktop's switch changes the permission and, with it, whether the device is subscribed.
    if (m_configuration.permission) {
        // One switch affects both states, because isSubscribed is worked out from
        // notificationTypes(), which asks the permission. The service is told as well, so that its
        // notification_types follows the switch.
        m_configuration.permission->setChangeHandler([this] {
            stateMayHaveChanged(StateKind::Permission);
            stateMayHaveChanged(StateKind::Subscription);
            updatePushFields();
        });
    }
    // These snapshots are the baseline for stateMayHaveChanged(). Without them the first check of
    // each kind would compare against an empty value and announce a change that did not happen.
    // The stored endpoint is not part of the baseline, since it is loaded only in startDelivery().
    m_lastStates[static_cast<int>(StateKind::Permission)] = permissionState();
    m_lastStates[static_cast<int>(StateKind::Subscription)] = subscriptionState();
    m_lastStates[static_cast<int>(StateKind::Email)] = emailState();
    m_lastStates[static_cast<int>(StateKind::SMS)] = smsState();
}

// The permission object is shared and may outlive this client, while its handler captures a raw
// pointer to the client.
LinuxOneSignalClient::~LinuxOneSignalClient()
{
    if (m_configuration.permission)
        m_configuration.permission->setChangeHandler({});
}

// Built on the first call from the program's own configuration and kept until the process ends. A
// shared pointer is needed because asynchronous callbacks hold the client weakly through
// weakSelf().
std::shared_ptr<LinuxOneSignalClient> LinuxOneSignalClient::shared()
{
    static std::shared_ptr<LinuxOneSignalClient> client = std::make_shared<LinuxOneSignalClient>(programConfiguration());
    return client;
}

LinuxOneSignalClient::Configuration LinuxOneSignalClient::programConfiguration()
{
    Bundle& bundle = Bundle::main();
    Configuration configuration;
    configuration.applicationId = bundle.identifier();
    configuration.description = bundle.displayName();
    configuration.applicationVersion = bundle.infoString("CFBundleShortVersionString").value_or("");
    // Many boards and virtual machines offer no product name here, hence the fallback below.
    configuration.deviceModel = firstLine("/sys/devices/virtual/dmi/id/product_name");
    if (configuration.deviceModel.empty())
        configuration.deviceModel = "Linux";
    GCharPtr system(g_get_os_info(G_OS_INFO_KEY_PRETTY_NAME));
    configuration.deviceOS = system ? system.get() : "Linux";
    configuration.subscriptionFile = PushSubscriptionStore::defaultFile(configuration.applicationId);
    configuration.defaults = &UserDefaults::standard();
    // The action name is the same one that initWithLaunchOptions() looks for, so a click that
    // starts the application is recognised as an opened notification.
    configuration.display = std::make_shared<GioNotificationDisplay>(kOpenedActionName);
    configuration.permission = std::make_shared<DesktopNotificationSetting>(configuration.applicationId);
    return configuration;
}

// MARK: - Stored state

std::optional<std::string> LinuxOneSignalClient::storedString(const std::string& key) const
{
    // Without a defaults store every value reads as unset and writes are dropped, so the client
    // still runs but forgets its records.
    return m_configuration.defaults ? m_configuration.defaults->stringForKey(key) : std::nullopt;
}

void LinuxOneSignalClient::store(const std::string& key, const std::optional<std::string>& value)
{
    if (!m_configuration.defaults)
        return;
    // An absent value removes the key, so a later read finds nothing rather than an empty text.
    if (value)
        m_configuration.defaults->setObject(key, *value);
    else
        m_configuration.defaults->removeObject(key);
}

bool LinuxOneSignalClient::storedFlag(const std::string& key) const
{
    auto value = m_configuration.defaults ? m_configuration.defaults->objectForKey(key) : std::nullopt;
    // Only a stored boolean true counts. A value of another type, such as the text "true", reads
    // as false.
    return value && value->is_boolean() && value->get<bool>();
}

void LinuxOneSignalClient::storeFlag(const std::string& key, bool value)
{
    if (m_configuration.defaults)
        m_configuration.defaults->setObject(key, value);
}

// MARK: - Initialisation

void LinuxOneSignalClient::setWrapperSDKType(const std::string& type)
{
    m_wrapperType = type;
    m_rest->setHeader("SDK-Wrapper", "onesignal/" + type + "/" + kClientVersion);
}

void LinuxOneSignalClient::setAppId(const std::optional<std::string>& appId)
{
    // An empty id is treated as none. The stored records stay in that case, so setting the same id
    // again later continues with them.
    m_appId = appId && !appId->empty() ? appId : std::nullopt;
    if (!m_appId)
        return;
    // The service's records belong to one application: another id starts afresh.
    if (storedString(kAppIdKey) != m_appId) {
        // This also runs on the very first start, where there is nothing to remove. The page's
        // choices, such as disabled push and consent, are kept across a change of application id,
        // and so is the push subscription.
        for (const char* key : { kPlayerIdKey, kEmailPlayerIdKey, kEmailAddressKey, kSMSPlayerIdKey, kSMSNumberKey })
            store(key, std::nullopt);
        store(kAppIdKey, m_appId);
        // Lets startSessionIfPossible() open a session under the new id even if one was already
        // started under the old.
        m_sessionStarted = false;
    }
}

void LinuxOneSignalClient::initWithLaunchOptions(const Value& launchOptions)
{
    TSR_ASSERT_MAIN_THREAD();
    // Delivery is started once, but the launch action and the session attempt below run on every
    // call. A second call made after the application id became known can therefore still start the
    // session.
    if (!m_started) {
        m_started = true;
        startDelivery();
    }
    if (launchOptions.is_object()) {
        // A click on a notification may have started this process, and its action and target then
        // arrive in the launch options. If the page has no opened handler yet, deliverOpened()
        // keeps the result for it.
        auto action = launchOptions.find("action");
        if (action != launchOptions.end() && action->is_object() && action->value("name", "") == kOpenedActionName)
            notificationActivated(action->value("target", ""));
    }
    startSessionIfPossible();
}

void LinuxOneSignalClient::setServiceURL(const std::string& url) { m_rest->setBaseURL(url); }

// Restores the push subscription or makes a new one, then connects to the distributor. The order
// matters: the keys and the token must exist and be saved before the connector registers, because
// the registration is made under this token and messages are encrypted for these keys.
void LinuxOneSignalClient::startDelivery()
{
    auto loaded = m_store.load();
    if (loaded.ok()) {
        m_record = std::move(loaded.value());
    } else {
        // m_record is left without usable keys here, so the next step makes a fresh subscription
        // instead of giving up.
        log(OneSignalLogLevel::Error,
            "Push: the stored subscription is unusable (" + loaded.error().message + "); starting a new one");
    }
    bool changed = false;
    if (!m_record.keys) {
        auto keys = WebPushKeys::generate();
        if (!keys) {
            // Messages could not be decrypted without keys, so no connector is made and the reason
            // shows up in the subscription state.
            unifiedPushUnavailable("cannot make the subscription's keys: " + keys.error().message);
            return;
        }
        // New keys are a new subscription: the old endpoint's sender has the old keys.
        m_record = PushSubscriptionRecord { std::move(keys.value()), {}, {}, m_record.distributor };
        changed = true;
    }
    // The token names this registration towards the distributor. Keeping it in the file lets the
    // next run continue the registration instead of opening another.
    if (m_record.token.empty()) {
        GCharPtr token(g_uuid_string_random());
        m_record.token = token.get();
        changed = true;
    }
    if (changed) {
        // A failed save is logged but not fatal. The subscription works for this run, but the next
        // one will not find what was changed here.
        if (auto saved = m_store.save(m_record); !saved)
            log(OneSignalLogLevel::Error, "Push: cannot keep the subscription: " + saved.error().message);
    }
    UnifiedPushConnector::Options options;
    options.busName = m_configuration.applicationId;
    options.token = m_record.token;
    options.description = m_configuration.description.substr(0, kDescriptionLimit);
    options.preferredDistributor = m_record.distributor;
    options.connection = m_configuration.connection;
    // The connector reports back to this object through the unifiedPush methods below. It is owned
    // here, so it does not outlive its listener.
    m_connector = std::make_unique<UnifiedPushConnector>(std::move(options), *this);
    m_connector->start();
}

// MARK: - Logging

void LinuxOneSignalClient::setLogLevel(int consoleLevel, int visualLevel)
{
    m_consoleLevel = consoleLevel;
    m_visualLevel = visualLevel;
}

void LinuxOneSignalClient::log(int level, const std::string& message)
{
    static const char* const prefixes[] = { "", "FATAL: ", "ERROR: ", "WARNING: ", "INFO: ", "DEBUG: ", "VERBOSE: " };
    // A message passes if its level is above None and not above the console level. With the
    // console level at Warn, for example, errors are printed and debug messages are not.
    if (level <= OneSignalLogLevel::None || level > m_consoleLevel)
        return;
    // The minimum keeps the index inside the table when a caller uses a level beyond Verbose; such
    // a message is printed with the last prefix.
    logLine(prefixes[std::min(level, OneSignalLogLevel::Verbose)] + cutForLog(message));
}

// MARK: - Delivery

void LinuxOneSignalClient::unifiedPushEndpoint(const std::string& endpoint, const std::string& distributor)
{
    TSR_ASSERT_MAIN_THREAD();
    // Cleared even if the endpoint is unchanged, because having an endpoint at all means push is
    // available again.
    m_unavailableReason.reset();
    // The same endpoint may be reported repeatedly. Only a real difference is worth writing the
    // file and calling the service.
    if (endpoint != m_record.endpoint || distributor != m_record.distributor) {
        m_record.endpoint = endpoint;
        m_record.distributor = distributor;
        if (auto saved = m_store.save(m_record); !saved)
            log(OneSignalLogLevel::Error, "Push: cannot keep the subscription: " + saved.error().message);
        log(OneSignalLogLevel::Info, "Push: subscribed through " + distributor);
        // If the device record does not exist yet this does nothing. createRecord() compares the
        // endpoint when its reply comes and catches up then.
        updatePushFields();
    }
    // Outside the condition, since clearing the unavailable reason changes the state even when the
    // endpoint is the same.
    stateMayHaveChanged(StateKind::Subscription);
}

void LinuxOneSignalClient::unifiedPushMessage(const Bytes& message)
{
    TSR_ASSERT_MAIN_THREAD();
    if (!m_record.keys)
        return;
    // A message that was not encrypted for this subscription's keys, or was damaged, fails here
    // and is dropped without anything being shown.
    auto plain = WebPushMessage::decrypt(message, *m_record.keys);
    if (!plain) {
        log(OneSignalLogLevel::Error, "Push: dropped a message: " + plain.error().message);
        return;
    }
    // Checked on the device as well, because messages can still arrive after disablePush(): some
    // may be on their way, or the update to the service may have failed.
    if (storedFlag(kPushDisabledKey)) {
        log(OneSignalLogLevel::Debug, "Push: dropped a message: push is disabled");
        return;
    }
    auto content = PushNotificationContent::fromPayload(*plain);
    if (!content) {
        log(OneSignalLogLevel::Error, "Push: dropped a message: " + content.error().message);
        return;
    }
    deliver(std::move(content.value()));
}

// Only the endpoint is forgotten. The keys, token and distributor remain in the record, so a later
// registration can reuse them. The endpoint is cleared before the two calls at the end because
// both work out the device's state from it.
void LinuxOneSignalClient::unifiedPushUnregistered()
{
    m_record.endpoint.clear();
    if (auto saved = m_store.save(m_record); !saved)
        log(OneSignalLogLevel::Error, "Push: cannot keep the subscription: " + saved.error().message);
    unifiedPushUnavailable("the distributor ended the registration");
    updatePushFields();
}

void LinuxOneSignalClient::unifiedPushUnavailable(const std::string& reason)
{
    m_unavailableReason = reason;
    // The warning is logged once in the client's life, however often the distributor comes and
    // goes. The reason and the state are still updated each time.
    if (!m_loggedUnavailable) {
        m_loggedUnavailable = true;
        log(OneSignalLogLevel::Warn, "Push: unavailable: " + reason);
    }
    stateMayHaveChanged(StateKind::Subscription);
}

// Shows a notification, asking the page first if the application is in the foreground and a
// handler is set. The question has two possible endings, the page's answer or the timeout, and
// exactly one of them takes effect.
void LinuxOneSignalClient::deliver(PushNotificationContent content)
{
    if (!m_willShowHandler || !m_foreground) {
        display(content);
        return;
    }
    // Shared by the page's answer and the timeout. Whichever sets done first wins and the other
    // returns. No lock is needed, because done is read and written on the main thread only.
    struct Decision {
        bool done = false;
        PushNotificationContent content;
    };
    auto decision = std::make_shared<Decision>(Decision { false, std::move(content) });
    // The page gets its own copy as JSON text, with "{}" standing in if the content cannot be
    // written out.
    auto notification = std::make_shared<OneSignalNotification>(
        OneSignalNotification { decision->content.notificationId, writeCompact(decision->content.json).value_or("{}") });
    // Holds the client weakly, since the page may keep the completion for longer than the client
    // lives. A null argument means "do not show".
    Completion completion = [weak = weakSelf(), decision](std::shared_ptr<const OneSignalNotification> shown) {
        // The argument is tested only for null. What is displayed is the content kept in the
        // decision, not the object handed back.
        auto finish = [weak, decision, show = shown != nullptr] {
            auto self = weak.lock();
            if (decision->done || !self)
                return;
            decision->done = true;
            if (show)
                self->display(decision->content);
            else
                self->log(OneSignalLogLevel::Debug, "Push: notification " + decision->content.notificationId + " not shown");
        };
        // The page may answer from another thread. Moving to the main thread protects done and the
        // display call.
        if (Dispatcher::shared().isMainThread())
            finish();
        else
            Dispatcher::shared().dispatchMain(std::move(finish));
    };
    // Without an answer in time the notification is shown, as if the page had said so.
    Dispatcher::shared().dispatchMainAfter(m_configuration.willShowTimeout, [weak = weakSelf(), decision] {
        auto self = weak.lock();
        if (decision->done || !self)
            return;
        // Set before displaying, so that an answer arriving late is ignored and the notification
        // is not shown twice.
        decision->done = true;
        self->log(OneSignalLogLevel::Warn,
            "Push: no decision about notification " + decision->content.notificationId + " in time; showing it");
        self->display(decision->content);
    });
    // Called last, with the timer already running, because the handler may answer at once. The
    // timer then finds done set and does nothing.
    m_willShowHandler(notification, std::move(completion));
}

void LinuxOneSignalClient::display(const PushNotificationContent& content)
{
    DisplayedNotification shown;
    // A desktop notification needs a title, so the application's display name fills in for a
    // missing one.
    shown.title = content.title.empty() ? m_configuration.description : content.title;
    shown.body = content.body;
    // The target carries the complete opened result as text. The click can then be handled even by
    // a newly started process that has no memory of the message. Each button gets its own target
    // with its id in it.
    shown.target = content.openedResultJson();
    for (const auto& button : content.buttons)
        shown.buttons.push_back({ button.text, content.openedResultJson(button.id) });
    // show() returns false when there is no registered application to send through. The
    // notification is then lost, and the log entry is the only trace.
    if (!m_configuration.display || !m_configuration.display->show(content.notificationId, shown))
        log(OneSignalLogLevel::Error, "Push: cannot show notification " + content.notificationId + ": no desktop application");
}

void LinuxOneSignalClient::notificationActivated(const std::string& target)
{
    TSR_ASSERT_MAIN_THREAD();
    // Parsing runs with exceptions off: malformed text gives a discarded value, which is not an
    // object and is refused below together with foreign targets.
    Value parsed = Value::parse(target, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("notification") || !parsed["notification"].is_object()) {
        log(OneSignalLogLevel::Error, "Push: ignored the activation of a notification that is not one of ours");
        return;
    }
    const Value url = parsed["notification"].value("launchURL", Value());
    // Only http and https links are opened, and not when the page asked to handle links itself.
    // The page is told about the opening in either case, and the result still contains the link.
    if (url.is_string() && isWebURL(url.get<std::string>()) && !m_launchURLsInApp) {
        if (auto parsedURL = Url::parse(url.get<std::string>()))
            TSRURLOpener::shared().openURL(*parsedURL);
    }
    deliverOpened(std::make_shared<OneSignalOpenedResult>(OneSignalOpenedResult { target }));
}

void LinuxOneSignalClient::deliverOpened(std::shared_ptr<const OneSignalOpenedResult> result)
{
    // Until a handler is set, results wait in order of arrival.
    if (m_openedHandler)
        m_openedHandler(std::move(result));
    else
        m_pendingOpened.push_back(std::move(result));
}

void LinuxOneSignalClient::setNotificationOpenedHandler(OpenedHandler handler)
{
    m_openedHandler = std::move(handler);
    // Setting an empty handler makes later openings queue again until a new handler comes.
    if (!m_openedHandler)
        return;
    // A notification opened before there was a handler (the one that launched the application).
    for (auto& result : std::exchange(m_pendingOpened, {}))
        m_openedHandler(std::move(result));
}

void LinuxOneSignalClient::setNotificationWillShowInForegroundHandler(WillShowHandler handler)
{
    m_willShowHandler = std::move(handler);
}

// MARK: - The service's device record

bool LinuxOneSignalClient::consentMissing() const { return m_requiresConsent && !storedFlag(kConsentGrantedKey); }

// True also guarantees that m_appId holds a value, which deviceRecord() and the request bodies
// read without a further check.
bool LinuxOneSignalClient::canCallService() const { return m_appId && !consentMissing(); }

// Opens one session per run. A device the service already knows reports on_session, and an unknown
// one gets its record created, which counts as the session start. Called again whenever the id or
// the consent may have changed.
void LinuxOneSignalClient::startSessionIfPossible()
{
    if (!canCallService() || m_sessionStarted)
        return;
    if (auto playerId = storedString(kPlayerIdKey)) {
        // Set before the reply arrives, so a second call in the meantime does not report the
        // session twice. A failure is logged and leaves the flag set.
        m_sessionStarted = true;
        call("POST", "players/" + *playerId + "/on_session", deviceRecord(), [](const Value&) { },
            [this](const OneSignalError& error) { log(OneSignalLogLevel::Error, "Push: session not recorded: " + error.description); });
        // Operations may have queued up while the application id or the consent was missing.
        flushRecordOperations();
    } else {
        createRecord();
    }
}

// Runs an operation with the device's record id, now if possible and otherwise once the record
// exists. The caller need not know which: its run part is called with the id, or its fail part if
// the record cannot be created.
void LinuxOneSignalClient::whenRecordExists(RecordOperation operation)
{
    auto playerId = storedString(kPlayerIdKey);
    if (canCallService() && playerId) {
        operation.run(*playerId);
        return;
    }
    m_waiting.push_back(std::move(operation));
    // Without an application id or consent the operation just waits. A later init or consent call
    // leads back to the queue.
    if (canCallService())
        createRecord();
}

void LinuxOneSignalClient::createRecord()
{
    // Only one creation may be under way. Otherwise several operations queued at start would each
    // create a record for the same device.
    if (m_creatingRecord)
        return;
    m_creatingRecord = true;
    // The reply handler keeps this copy so that it can compare what was sent with how things stand
    // when the reply comes.
    const Value record = deviceRecord();
    call("POST", "players", record,
        [this, record](const Value& reply) {
            // Reset before anything else, so that a later operation can try again if this attempt
            // turns out to have failed.
            m_creatingRecord = false;
            auto found = reply.find("id");
            const std::string id = found != reply.end() && found->is_string() ? found->get<std::string>() : "";
            if (id.empty()) {
                failRecordOperations(errorWith("the service gave the device record no id"));
                return;
            }
            // Must be stored before the queue is flushed, since flushRecordOperations() reads the
            // id from the store and would otherwise ask for another record.
            store(kPlayerIdKey, id);
            m_sessionStarted = true;
            // The endpoint may have arrived (or changed) while the record was being made.
            if (record.value("identifier", "") != m_record.endpoint || record["notification_types"] != notificationTypes())
                updatePushFields();
            // Having an id is one of the conditions of isSubscribed, so this is often the moment
            // the device becomes subscribed.
            stateMayHaveChanged(StateKind::Subscription);
            flushRecordOperations();
        },
        [this](const OneSignalError& error) {
            m_creatingRecord = false;
            log(OneSignalLogLevel::Error, "Push: cannot create the device record: " + error.description);
            // Everything that waited for this record fails with the same error instead of hanging
            // until some later attempt.
            failRecordOperations(error);
        });
}

void LinuxOneSignalClient::flushRecordOperations()
{
    if (!canCallService())
        return;
    auto playerId = storedString(kPlayerIdKey);
    // Nothing is lost by returning here: the queue stays as it is and is flushed again when the
    // new record's reply arrives.
    if (!playerId) {
        createRecord();
        return;
    }
    // The queue is emptied before the first operation runs. An operation that calls
    // whenRecordExists() again then adds to a fresh list instead of changing the one being walked.
    for (auto& operation : std::exchange(m_waiting, {}))
        operation.run(*playerId);
}

void LinuxOneSignalClient::failRecordOperations(const OneSignalError& error)
{
    for (auto& operation : std::exchange(m_waiting, {})) {
        // Operations whose callers cannot be told, such as sendTags(), have no fail part. They are
        // dropped, and the log entry made by createRecord() covers them.
        if (operation.fail)
            operation.fail(error);
    }
}

// Sends a request and passes the reply to one of the two callbacks. Callers may capture this in
// them: the client is held weakly while the request runs and strongly while the callback does. If
// the client has gone, neither is called.
void LinuxOneSignalClient::call(const std::string& method, const std::string& path, const std::optional<Value>& body,
    std::function<void(const Value&)> success, Failure failure)
{
    m_rest->send(method, path, body, [weak = weakSelf(), success = std::move(success), failure = std::move(failure)](Result<Value> reply) {
        auto self = weak.lock();
        if (!self)
            return;
        // The failure callback may be empty. An error without structured details is given an empty
        // object, so its receivers can rely on finding an object.
        if (reply.ok())
            success(reply.value());
        else if (failure)
            failure(OneSignalError { reply.error().message, reply.error().details.is_object() ? reply.error().details : Value::object() });
    });
}

// The first reason that applies wins, with the application's own choice ahead of technical ones. A
// device with no endpoint whose desktop switch is also off reports -3, not 0, and with push
// disabled as well it reports -2.
int LinuxOneSignalClient::notificationTypes() const
{
    if (storedFlag(kPushDisabledKey))
        return kUnsubscribed;
    if (m_record.endpoint.empty())
        return kNoEndpoint;
    if (m_configuration.permission && !m_configuration.permission->enabled())
        return kNoPermission;
    return kSubscribed;
}

// Describes the whole device for creating its record or starting a session. Needs an application
// id, which canCallService() has established on every path here.
Value LinuxOneSignalClient::deviceRecord() const
{
    Value record = Value::object({
        { "app_id", *m_appId },
        { "device_type", kDeviceType },
        { "language", languageCode() },
        { "timezone", timezoneOffsetSeconds() },
        { "device_os", m_configuration.deviceOS },
        { "device_model", m_configuration.deviceModel },
        { "sdk", kClientVersion },
        { "game_version", m_configuration.applicationVersion },
        { "notification_types", notificationTypes() },
    });
    // The endpoint and the two key values go together: the endpoint says where to send, and a
    // sender needs the others to encrypt for this device. Without an endpoint they are all left
    // out, and notification_types says why.
    if (!m_record.endpoint.empty() && m_record.keys) {
        record["identifier"] = m_record.endpoint;
        record["web_auth"] = base64url::encode(m_record.keys->authSecret());
        record["web_p256"] = base64url::encode(m_record.keys->publicKey());
    }
    return record;
}

// Sends only the fields that depend on push, for a record that already exists. If there is none
// yet nothing needs to be queued, because createRecord() reads the current values and checks them
// again on its reply.
void LinuxOneSignalClient::updatePushFields()
{
    auto playerId = storedString(kPlayerIdKey);
    if (!playerId || !canCallService())
        return;
    Value body = Value::object({ { "app_id", *m_appId }, { "notification_types", notificationTypes() } });
    if (!m_record.endpoint.empty() && m_record.keys) {
        body["identifier"] = m_record.endpoint;
        body["web_auth"] = base64url::encode(m_record.keys->authSecret());
        body["web_p256"] = base64url::encode(m_record.keys->publicKey());
    }
    call("PUT", "players/" + *playerId, body, [](const Value&) { },
        [this](const OneSignalError& error) { log(OneSignalLogLevel::Error, "Push: device record not updated: " + error.description); });
}

// MARK: - States

Value LinuxOneSignalClient::permissionState() const
{
    // Without a permission setting notifications count as allowed, the same rule as in
    // notificationTypes().
    const bool enabled = !m_configuration.permission || m_configuration.permission->enabled();
    return Value::object({ { "hasPrompted", storedFlag(kHasPromptedKey) }, { "provisional", false },
        { "status", enabled ? kStatusAuthorized : kStatusDenied } });
}

// isSubscribed needs both a record at the service and full readiness on the device. With an
// endpoint and the switch on but no record id yet, it is still false.
Value LinuxOneSignalClient::subscriptionState() const
{
    const auto playerId = storedString(kPlayerIdKey);
    Value state = Value::object({
        { "userId", optionalText(playerId) },
        { "pushToken", m_record.endpoint.empty() ? Value() : Value(m_record.endpoint) },
        { "isSubscribed", playerId.has_value() && notificationTypes() == kSubscribed },
        { "isPushDisabled", storedFlag(kPushDisabledKey) },
    });
    // The key is present only while push is unavailable, so its coming or going is itself a change
    // that observers hear about.
    if (m_unavailableReason)
        state["pushUnavailableReason"] = *m_unavailableReason;
    return state;
}

Value LinuxOneSignalClient::emailState() const
{
    const auto id = storedString(kEmailPlayerIdKey);
    const auto address = storedString(kEmailAddressKey);
    return Value::object({ { "emailUserId", optionalText(id) }, { "emailAddress", optionalText(address) },
        { "isSubscribed", id.has_value() && address.has_value() } });
}

Value LinuxOneSignalClient::smsState() const
{
    const auto id = storedString(kSMSPlayerIdKey);
    const auto number = storedString(kSMSNumberKey);
    return Value::object(
        { { "smsUserId", optionalText(id) }, { "smsNumber", optionalText(number) }, { "isSubscribed", id.has_value() && number.has_value() } });
}

// Compares the current state with the last one announced and tells the observers of that kind if
// they differ. Callers may invoke it on mere suspicion, since an equal state ends it without any
// effect.
void LinuxOneSignalClient::stateMayHaveChanged(StateKind kind)
{
    const int index = static_cast<int>(kind);
    Value current;
    switch (kind) {
    case StateKind::Permission:
        current = permissionState();
        break;
    case StateKind::Subscription:
        current = subscriptionState();
        break;
    case StateKind::Email:
        current = emailState();
        break;
    case StateKind::SMS:
        current = smsState();
        break;
    }
    if (current == m_lastStates[index])
        return;
    // The new state becomes the baseline before any observer is called. An observer whose reaction
    // leads back here is then compared with the new state, and the same change is not announced
    // again.
    const OneSignalStateChanges changes { std::exchange(m_lastStates[index], current), current };
    auto& observers = m_observers[index];
    // Observers are held weakly and do not sign off, so the ones that have gone are cleared out
    // here.
    observers.erase(std::remove_if(observers.begin(), observers.end(), [](const auto& weak) { return weak.expired(); }),
        observers.end());
    // Walks a copy, because an observer may add another one during the call and so reallocate the
    // original list.
    for (const auto& weak : std::vector(observers)) {
        auto observer = weak.lock();
        if (!observer)
            continue;
        switch (kind) {
        case StateKind::Permission:
            observer->onOSPermissionChanged(changes);
            break;
        case StateKind::Subscription:
            observer->onOSSubscriptionChanged(changes);
            break;
        case StateKind::Email:
            observer->onOSEmailSubscriptionChanged(changes);
            break;
        case StateKind::SMS:
            observer->onOSSMSSubscriptionChanged(changes);
            break;
        }
    }
}

void LinuxOneSignalClient::addPermissionObserver(std::weak_ptr<OneSignalStateObserver> observer)
{
    // A new observer is not told the present state, only later changes. Adding the same one twice
    // makes it hear each change twice. The other three lists behave alike.
    m_observers[static_cast<int>(StateKind::Permission)].push_back(std::move(observer));
}

void LinuxOneSignalClient::addSubscriptionObserver(std::weak_ptr<OneSignalStateObserver> observer)
{
    m_observers[static_cast<int>(StateKind::Subscription)].push_back(std::move(observer));
}

void LinuxOneSignalClient::addEmailSubscriptionObserver(std::weak_ptr<OneSignalStateObserver> observer)
{
    m_observers[static_cast<int>(StateKind::Email)].push_back(std::move(observer));
}

void LinuxOneSignalClient::addSMSSubscriptionObserver(std::weak_ptr<OneSignalStateObserver> observer)
{
    m_observers[static_cast<int>(StateKind::SMS)].push_back(std::move(observer));
}

// Flattens the four states into one dictionary under distinct names: the three isSubscribed values
// become isSubscribed, isEmailSubscribed and isSMSSubscribed. Everything is read afresh rather
// than from the last announced snapshots.
Value LinuxOneSignalClient::deviceState()
{
    const Value permission = permissionState();
    const Value subscription = subscriptionState();
    const Value email = emailState();
    const Value sms = smsState();
    Value state = Value::object({
        { "hasNotificationPermission", permission["status"] == kStatusAuthorized },
        { "notificationPermissionStatus", permission["status"] },
        { "isPushDisabled", subscription["isPushDisabled"] },
        { "isSubscribed", subscription["isSubscribed"] },
        { "userId", subscription["userId"] },
        { "pushToken", subscription["pushToken"] },
        { "emailUserId", email["emailUserId"] },
        { "emailAddress", email["emailAddress"] },
        { "isEmailSubscribed", email["isSubscribed"] },
        { "smsUserId", sms["smsUserId"] },
        { "smsNumber", sms["smsNumber"] },
        { "isSMSSubscribed", sms["isSubscribed"] },
    });
    if (m_unavailableReason)
        state["pushUnavailableReason"] = *m_unavailableReason;
    return state;
}

// MARK: - Permission and settings

void LinuxOneSignalClient::promptForPushNotifications(bool fallbackToSettings, Response response)
{
    // The desktop asks nobody: notifications are allowed unless the user switched them off
    // for the application in the desktop's settings.
    storeFlag(kHasPromptedKey, true);
    // hasPrompted is part of the permission state, so the first prompt is announced as a change
    // even though the status stays the same.
    stateMayHaveChanged(StateKind::Permission);
    const bool allowed = permissionState()["status"] == kStatusAuthorized;
    // The fallback is a hint in the log. The response below still reports that notifications are
    // not allowed.
    if (!allowed && fallbackToSettings)
        log(OneSignalLogLevel::Warn, "Push: notifications are switched off for this application in the desktop's settings");
    if (response)
        response(allowed);
}

// Answers with the present permission and, unlike the prompt, does not record that the user was
// asked.
void LinuxOneSignalClient::registerForProvisionalAuthorization(Response response)
{
    if (response)
        response(permissionState()["status"] == kStatusAuthorized);
}

void LinuxOneSignalClient::setProvidesNotificationSettingsView(bool provides) { m_providesSettingsView = provides; }

void LinuxOneSignalClient::setLaunchURLsInApp(bool inApp) { m_launchURLsInApp = inApp; }

void LinuxOneSignalClient::disablePush(bool disabled)
{
    // An unset flag reads as false, so enabling push that was never disabled calls neither the
    // service nor an observer.
    if (storedFlag(kPushDisabledKey) == disabled)
        return;
    // The flag has to be stored before the two calls below, since both work out the new
    // notification type from it.
    storeFlag(kPushDisabledKey, disabled);
    updatePushFields();
    stateMayHaveChanged(StateKind::Subscription);
}

// MARK: - Service calls

void LinuxOneSignalClient::setLanguage(const std::string& language, Success success, Failure failure)
{
    // The callbacks are copied into the operation because it may run long after this method
    // returns. The failure callback is given twice, once for the request itself and once for a
    // device record that cannot be created.
    whenRecordExists({ [this, language, success, failure](const std::string& playerId) {
                          call("PUT", "players/" + playerId, Value::object({ { "app_id", *m_appId }, { "language", language } }),
                              [success](const Value&) { success(); }, failure);
                      },
        failure });
}

void LinuxOneSignalClient::postNotification(const Value& notification, ResultSuccess success, Failure failure)
{
    // Posting does not need this device's record, so the call is not queued. It fails at once if
    // the application id or the consent is missing.
    if (!canCallService()) {
        failure(errorWith(m_appId ? "the user has not given consent" : "init was not called with an application id"));
        return;
    }
    // Anything but an object is replaced by an empty one. An app_id given by the page is kept, and
    // the client's own is only filled in when there is none.
    Value body = notification.is_object() ? notification : Value::object();
    if (!body.contains("app_id"))
        body["app_id"] = *m_appId;
    call("POST", "notifications", body, std::move(success), std::move(failure));
}

void LinuxOneSignalClient::getTags(ResultSuccess success, Failure failure)
{
    whenRecordExists({ [this, success, failure](const std::string& playerId) {
                          call("GET", "players/" + playerId + "?app_id=" + *m_appId, std::nullopt,
                              [success](const Value& reply) {
                                  auto tags = reply.find("tags");
                                  // A device without tags, or a reply with something else in that
                                  // place, gives the page an empty object instead of an error.
                                  success(tags != reply.end() && tags->is_object() ? *tags : Value::object());
                              },
                              failure);
                      },
        failure });
}

void LinuxOneSignalClient::sendTags(const Value& tags)
{
    // Nothing to send means no request, and no device record is created on its account. There is
    // no callback, so a failed request shows only in the log.
    if (!tags.is_object() || tags.empty())
        return;
    whenRecordExists({ [this, tags](const std::string& playerId) {
                          call("PUT", "players/" + playerId, Value::object({ { "app_id", *m_appId }, { "tags", tags } }),
                              [](const Value&) { },
                              [this](const OneSignalError& error) { log(OneSignalLogLevel::Error, "Push: tags not sent: " + error.description); });
                      },
        {} });
}

void LinuxOneSignalClient::deleteTags(const std::vector<std::string>& keys)
{
    // The service deletes a tag given an empty value.
    Value tags = Value::object();
    // A key listed twice ends up as one entry. An empty list leaves an empty object, which
    // sendTags() ignores.
    for (const auto& key : keys)
        tags[key] = "";
    sendTags(tags);
}

// Answers whether consent is still outstanding, not whether it was required: once it has been
// granted this is false.
bool LinuxOneSignalClient::requiresUserPrivacyConsent() { return consentMissing(); }

void LinuxOneSignalClient::setRequiresUserPrivacyConsent(bool required)
{
    m_requiresConsent = required;
    // Dropping the requirement can make the service reachable. The session is started first, and
    // if that begins creating a record, the flush finds the creation under way and does not start
    // a second one.
    startSessionIfPossible();
    flushRecordOperations();
}

void LinuxOneSignalClient::consentGranted(bool granted)
{
    // Stored so that it holds in later runs. If consent is withdrawn while it is required, both
    // calls below return without effect and new operations wait in the queue.
    storeFlag(kConsentGrantedKey, granted);
    startSessionIfPossible();
    flushRecordOperations();
}

void LinuxOneSignalClient::setEmail(const std::string& email, const std::optional<std::string>& hash, Success success,
    Failure failure)
{
    // The address becomes a record of its own at the service, tied to this device by
    // device_player_id. That is why the device record must exist first.
    whenRecordExists({ [this, email, hash, success, failure](const std::string& playerId) {
                          Value body = Value::object({ { "app_id", *m_appId }, { "device_type", kEmailDeviceType },
                              { "identifier", email }, { "device_player_id", playerId } });
                          if (hash)
                              body["email_auth_hash"] = *hash;
                          call("POST", "players", body,
                              [this, email, success, failure](const Value& reply) {
                                  const Value id = reply.value("id", Value());
                                  // Without an id the record could not be addressed again, for
                                  // instance to log out, so nothing is stored and the call counts
                                  // as failed.
                                  if (!id.is_string()) {
                                      failure(errorWith("the service gave the e-mail record no id"));
                                      return;
                                  }
                                  // Both values are stored before the state is compared, because
                                  // emailState() reports a subscription only when the two are
                                  // present.
                                  store(kEmailPlayerIdKey, id.get<std::string>());
                                  store(kEmailAddressKey, email);
                                  stateMayHaveChanged(StateKind::Email);
                                  success();
                              },
                              failure);
                      },
        failure });
}

void LinuxOneSignalClient::logoutEmail(Success success, Failure failure)
{
    auto emailId = storedString(kEmailPlayerIdKey);
    // Fails at once, without waiting for a device record, as there is nothing to log out from.
    if (!emailId) {
        failure(errorWith("no e-mail address is set"));
        return;
    }
    // The e-mail record's id was read when the method was called, so this request goes to that
    // record even if it had to wait. The device id passed in is not needed.
    whenRecordExists({ [this, emailId, success, failure](const std::string&) {
                          call("PUT", "players/" + *emailId,
                              Value::object({ { "app_id", *m_appId }, { "notification_types", kUnsubscribed } }),
                              [this, success](const Value&) {
                                  // Forgotten only after the service has confirmed. If the request
                                  // fails, the address stays set and the logout can be tried
                                  // again.
                                  store(kEmailPlayerIdKey, std::nullopt);
                                  store(kEmailAddressKey, std::nullopt);
                                  stateMayHaveChanged(StateKind::Email);
                                  success();
                              },
                              failure);
                      },
        failure });
}

void LinuxOneSignalClient::setSMSNumber(const std::string& number, const std::optional<std::string>& hash,
    ResultSuccess success, Failure failure)
{
    // Works like setEmail(), with the number as a separate record tied to this device, but hands
    // the page an object instead of an empty success.
    whenRecordExists({ [this, number, hash, success, failure](const std::string& playerId) {
                          Value body = Value::object({ { "app_id", *m_appId }, { "device_type", kSMSDeviceType },
                              { "identifier", number }, { "device_player_id", playerId } });
                          if (hash)
                              body["sms_auth_hash"] = *hash;
                          call("POST", "players", body,
                              [this, number, success, failure](const Value& reply) {
                                  const Value id = reply.value("id", Value());
                                  if (!id.is_string()) {
                                      failure(errorWith("the service gave the SMS record no id"));
                                      return;
                                  }
                                  // The id and the number together make isSubscribed true in
                                  // smsState(), so both come before the comparison.
                                  store(kSMSPlayerIdKey, id.get<std::string>());
                                  store(kSMSNumberKey, number);
                                  stateMayHaveChanged(StateKind::SMS);
                                  success(Value::object({ { "success", true }, { "smsNumber", number }, { "smsUserId", id } }));
                              },
                              failure);
                      },
        failure });
}

void LinuxOneSignalClient::logoutSMSNumber(ResultSuccess success, Failure failure)
{
    auto smsId = storedString(kSMSPlayerIdKey);
    // As with e-mail, an unset number is an immediate failure and no request is made.
    if (!smsId) {
        failure(errorWith("no SMS number is set"));
        return;
    }
    whenRecordExists({ [this, smsId, success, failure](const std::string&) {
                          call("PUT", "players/" + *smsId,
                              Value::object({ { "app_id", *m_appId }, { "notification_types", kUnsubscribed } }),
                              [this, success](const Value&) {
                                  // The local copy is kept until the service has accepted the
                                  // change, so a failed logout leaves the number in place.
                                  store(kSMSPlayerIdKey, std::nullopt);
                                  store(kSMSNumberKey, std::nullopt);
                                  stateMayHaveChanged(StateKind::SMS);
                                  success(Value::object({ { "success", true } }));
                              },
                              failure);
                      },
        failure });
}

void LinuxOneSignalClient::setExternalUserId(const std::string& externalId, const std::optional<std::string>& hash,
    ResultSuccess success, Failure failure)
{
    whenRecordExists({ [this, externalId, hash, success, failure](const std::string& playerId) {
                          // The id goes on every record of this user: the device, and the e-mail
                          // and SMS records when there are any.
                          std::vector<std::pair<std::string, std::string>> records { { "push", playerId } };
                          // The e-mail and SMS ids are read when the operation runs, not when it
                          // was requested, so records added while it waited are included.
                          if (auto id = storedString(kEmailPlayerIdKey))
                              records.emplace_back("email", *id);
                          if (auto id = storedString(kSMSPlayerIdKey))
                              records.emplace_back("sms", *id);
                          // One instance is shared by the replies to all the requests, which may
                          // arrive in any order.
                          struct Progress {
                              std::size_t left;
                              Value results = Value::object();
                              std::optional<OneSignalError> error;
                          };
                          auto progress = std::make_shared<Progress>(Progress { records.size(), Value::object(), std::nullopt });
                          // Runs once per reply, and the last one calls the page exactly once.
                          // With push, e-mail and SMS records left starts at 3. If only the SMS
                          // request fails, the page gets that error after the third reply,
                          // although the other two records were updated.
                          auto finished = [progress, success, failure] {
                              if (--progress->left != 0)
                                  return;
                              if (progress->error)
                                  failure(*progress->error);
                              else
                                  success(progress->results);
                          };
                          for (const auto& [channel, recordId] : records) {
                              Value body = Value::object({ { "app_id", *m_appId }, { "external_user_id", externalId } });
                              if (hash)
                                  body["external_user_id_auth_hash"] = *hash;
                              // The channel name is copied into the callback, because the list of
                              // records is gone by the time the reply comes.
                              call("PUT", "players/" + recordId, body,
                                  [progress, finished, channel = channel](const Value&) {
                                      progress->results[channel] = Value::object({ { "success", true } });
                                      finished();
                                  },
                                  [progress, finished](const OneSignalError& error) {
                                      // The first error is kept and later ones are dropped, since
                                      // the page gets a single failure.
                                      if (!progress->error)
                                          progress->error = error;
                                      finished();
                                  });
                          }
                      },
        failure });
}

void LinuxOneSignalClient::removeExternalUserId(ResultSuccess success, Failure failure)
{
    // Shares the whole path of setting an id, so it too goes to every record and answers once with
    // a result per channel.
    setExternalUserId("", std::nullopt, std::move(success), std::move(failure));
}

// MARK: - In-app messages (not shown by this client; triggers are kept)

void LinuxOneSignalClient::setInAppMessageClickHandler(ClickHandler handler) { m_clickHandler = std::move(handler); }

void LinuxOneSignalClient::setInAppMessageLifecycleHandler(std::weak_ptr<OneSignalInAppMessageLifecycleHandler> handler)
{
    m_lifecycleHandler = std::move(handler);
}

void LinuxOneSignalClient::addTriggers(const Value& triggers)
{
    // Merges into what is there: a key already present gets the new value and the others stay.
    // With {"a": 1} kept, adding {"a": 2, "b": 3} leaves {"a": 2, "b": 3}.
    if (triggers.is_object())
        m_triggers.update(triggers);
}

void LinuxOneSignalClient::removeTriggersForKeys(const std::vector<std::string>& keys)
{
    for (const auto& key : keys)
        m_triggers.erase(key);
}

std::optional<Value> LinuxOneSignalClient::getTriggerValueForKey(const std::string& key)
{
    auto found = m_triggers.find(key);
    // No value means that the key is not there, which differs from a trigger that was set to null.
    return found == m_triggers.end() ? std::nullopt : std::optional<Value>(*found);
}

void LinuxOneSignalClient::pauseInAppMessages(bool paused) { m_inAppPaused = paused; }

// MARK: - Outcomes

void LinuxOneSignalClient::sendOutcome(const std::string& name, ResultSuccess success)
{
    // The value 0 stands for "no weight" and is left out of the request.
    sendOutcomeWithValue(name, 0, std::move(success));
}

void LinuxOneSignalClient::sendUniqueOutcome(const std::string& name, ResultSuccess success)
{
    // A unique outcome counts once per session (this run of the application).
    if (std::find(m_uniqueOutcomesSent.begin(), m_uniqueOutcomesSent.end(), name) != m_uniqueOutcomesSent.end()) {
        log(OneSignalLogLevel::Debug, "Push: unique outcome " + name + " was already sent in this session");
        // A repeated outcome is answered as a success with weight 0 and the current time, so that
        // the page's callback is not left waiting. No request is made.
        success(Value::object({ { "name", name }, { "weight", 0 }, { "session", "unattributed" },
            { "notificationIds", Value::array() }, { "timestamp", static_cast<long long>(std::time(nullptr)) } }));
        return;
    }
    // Noted before the request goes out, so that a second call made while the first is still
    // running is already seen as a repeat.
    m_uniqueOutcomesSent.push_back(name);
    sendOutcome(name, std::move(success));
}

void LinuxOneSignalClient::sendOutcomeWithValue(const std::string& name, double value, ResultSuccess success)
{
    // Waits for the device record although its id is not used here, so an outcome sent early goes
    // out only after the service knows the device.
    whenRecordExists({ [this, name, value, success](const std::string&) {
                          Value body = Value::object({ { "app_id", *m_appId }, { "id", name }, { "device_type", kDeviceType } });
                          if (value != 0)
                              body["weight"] = value;
                          call("POST", "outcomes/measure", body,
                              [name, value, success](const Value&) {
                                  // The result is put together locally from the arguments and the
                                  // current time, and the service's reply is not used. On failure
                                  // the outcome is logged and success is not called.
                                  success(Value::object({ { "name", name }, { "weight", value }, { "session", "unattributed" },
                                      { "notificationIds", Value::array() },
                                      { "timestamp", static_cast<long long>(std::time(nullptr)) } }));
                              },
                              [this, name](const OneSignalError& error) {
                                  log(OneSignalLogLevel::Error, "Push: outcome " + name + " not sent: " + error.description);
                              });
                      },
        {} });
}

// MARK: - Location and live activities

void LinuxOneSignalClient::promptLocation()
{
    log(OneSignalLogLevel::Warn, "Push: this client does not collect the device's location; nothing is shared");
}

void LinuxOneSignalClient::setLocationShared(bool shared) { storeFlag(kLocationSharedKey, shared); }

bool LinuxOneSignalClient::isLocationShared()
{
    auto value = m_configuration.defaults ? m_configuration.defaults->objectForKey(kLocationSharedKey) : std::nullopt;
    // Sharing counts as on until it is switched off: an absent value or one that is not a boolean
    // gives true, the reverse of storedFlag(). The flag records the page's choice only, as this
    // client collects no location.
    return !value || !value->is_boolean() || value->get<bool>();
}

void LinuxOneSignalClient::enterLiveActivity(const std::string&, const std::string&, ResultSuccess, Failure failure)
{
    // Fails at once, so the page's call ends with an error instead of staying open.
    failure(errorWith("live activities are not available on this platform"));
}

void LinuxOneSignalClient::exitLiveActivity(const std::string&, ResultSuccess, Failure failure)
{
    failure(errorWith("live activities are not available on this platform"));
}

} // namespace tsr
