/*
 * Tells the page which kind of network is in use and reports changes. A getConnectionInfo call
 * stores its callback id and answers with the stored type. Later, reachability notifications and
 * returns to the foreground go through updateReachability, which recomputes the type and sends it
 * to that same callback if it differs. The flags come from the source by way of TSRReachability,
 * and w3cConnectionTypeFor turns them into the page's words. pluginInitialize has to run before
 * changes can be noticed.
 */
#include "plugins/device/TSRConnection.h"

#include "base/Log.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRPluginResult.h"

namespace tsr {

namespace {

// ModemManager's MMModemAccessTechnology bits.
namespace Access {
// These bits are tested against the source's value without conversion, so their positions must
// stay as they are; LTE together with 5G NR arrives as 0x4000 | 0x8000 = 0xC000.
constexpr std::uint32_t Gsm = 1u << 1;
constexpr std::uint32_t GsmCompact = 1u << 2;
constexpr std::uint32_t Gprs = 1u << 3;
constexpr std::uint32_t Edge = 1u << 4;
constexpr std::uint32_t Umts = 1u << 5;
constexpr std::uint32_t Hsdpa = 1u << 6;
constexpr std::uint32_t Hsupa = 1u << 7;
constexpr std::uint32_t Hspa = 1u << 8;
constexpr std::uint32_t HspaPlus = 1u << 9;
constexpr std::uint32_t OneXRtt = 1u << 10;
constexpr std::uint32_t EvdoRev0 = 1u << 11;
constexpr std::uint32_t EvdoRevA = 1u << 12;
constexpr std::uint32_t EvdoRevB = 1u << 13;
constexpr std::uint32_t Lte = 1u << 14;
constexpr std::uint32_t FiveGNr = 1u << 15;
constexpr std::uint32_t LteCatM = 1u << 16;
constexpr std::uint32_t LteNbIot = 1u << 17;
} // namespace Access

} // namespace

TSRConnection::TSRConnection(const TSRPluginCreation& creation)
    : TSRPlugin(creation.engine)
    , m_source(creation.presenters.make<NetworkInformationSource>(creation.presenterContext()))
{
}

TSRConnection::~TSRConnection()
{
    // Null when pluginInitialize never ran; after dispose this second stop does nothing.
    if (m_internetReach)
        m_internetReach->stopNotifier();
}

const TSRPlugin::ActionTable& TSRConnection::actions() const
{
    static const ActionTable table = {
        { "getConnectionInfo", action(&TSRConnection::getConnectionInfo) },
    };
    return table;
}

void TSRConnection::pluginInitialize()
{
    m_connectionType = "none";
    if (!m_source)
        logLine("Network information is not available here; the connection type is \"unknown\"");
    m_internetReach = TSRReachability::reachabilityForInternetConnection(m_source);
    // Sets the baseline that later notifications are compared with, so it is computed before the
    // notifier starts.
    m_connectionType = w3cConnectionTypeFor(m_internetReach.get());
    m_internetReach->startNotifier();

    auto& center = NotificationCenter::defaultCenter();
    // The handlers capture a bare this, so the registrations behind these tokens must not outlive
    // the plugin.
    m_observers.push_back(center.addObserver(
        kNetworkReachabilityChangedNotification, [this](const Notification& note) { updateConnectionType(note); }));
    m_observers.push_back(
        center.addObserver(notifications::DidEnterBackground, [this](const Notification&) { onPause(); }));
    m_observers.push_back(
        center.addObserver(notifications::WillEnterForeground, [this](const Notification&) { onResume(); }));
}

void TSRConnection::dispose()
{
    m_observers.clear();
    if (m_internetReach)
        m_internetReach->stopNotifier();
    TSRPlugin::dispose();
}

void TSRConnection::getConnectionInfo(const TSRInvokedUrlCommand& command)
{
    // Only one callback is remembered: a later call replaces the earlier one, which then gets no
    // more changes.
    m_callbackId = command.callbackId();
    sendPluginResult();
}

std::string TSRConnection::w3cConnectionTypeFor(const TSRReachability* reachability) const
{
    // Without a source the flags read as 0, which would come out as "none"; this check keeps
    // "unknown" apart from "none".
    if (!m_source || !reachability)
        return "unknown";
    switch (reachability->currentReachabilityStatus()) {
    case NotReachable:
        return "none";
    case ReachableViaWWAN:
        // The WWAN status is given even when a connection must still be made, so that case is
        // sorted out here.
        if (reachability->connectionRequired())
            return "none";
        return cellularTypeForRadioAccessTechnologies(reachability->radioAccessTechnologies());
    case ReachableViaWiFi:
        // Reachable, ConnectionRequired and ConnectionOnDemand together yield ReachableViaWiFi,
        // yet the page gets "none" until the connection stands.
        return reachability->connectionRequired() ? "none" : "wifi";
    }
    return "unknown";
}

std::string TSRConnection::cellularTypeForRadioAccessTechnologies(std::optional<std::uint32_t> technologies)
{
    using namespace Access;
    if (!technologies)
        return "cellular";
    const std::uint32_t bits = *technologies;
    // Several bits at once (LTE with 5G NR when 5G leans on LTE): the newest generation
    // counts, and 5G is plain "cellular".
    if (bits & FiveGNr)
        return "cellular";
    if (bits & (Lte | LteCatM | LteNbIot))
        return "4g";
    // Tested from newest to oldest: Gprs | Hsdpa is 0x48, which matches here and gives "3g" before
    // the 2G test is reached.
    if (bits & (Umts | Hsdpa | Hsupa | Hspa | HspaPlus | OneXRtt | EvdoRev0 | EvdoRevA | EvdoRevB))
        return "3g";
    if (bits & (Gsm | GsmCompact | Gprs | Edge))
        return "2g";
    return "cellular";
}

bool TSRConnection::isCellularConnection(const std::string& type)
{
    return type == "2g" || type == "3g" || type == "4g" || type == "cellular";
}

void TSRConnection::updateConnectionType(const Notification& notification)
{
    // The pointer form of any_cast gives null instead of throwing, so a notification whose object
    // is of another type is ignored.
    if (const auto* reachability = std::any_cast<std::shared_ptr<TSRReachability>>(&notification.object))
        updateReachability(*reachability);
}

void TSRConnection::updateReachability(const std::shared_ptr<TSRReachability>& reachability)
{
    if (reachability) {
        std::string type = w3cConnectionTypeFor(reachability.get());
        // Compares the page's words, not the raw bits: going from Hspa to HspaPlus stays "3g" and
        // sends nothing. A null reachability skips this test and resends the stored type.
        if (type == m_connectionType)
            return;
        m_connectionType = std::move(type);
    }
    sendPluginResult();
}

void TSRConnection::sendPluginResult()
{
    auto result = TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, m_connectionType);
    result.setKeepCallbackAsBool(true);
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, m_callbackId);
}

void TSRConnection::onPause()
{
    if (m_internetReach)
        m_internetReach->stopNotifier();
}

void TSRConnection::onResume()
{
    if (!m_internetReach)
        return;
    // Watching starts before the type is read, so a change between the two steps is not lost.
    m_internetReach->startNotifier();
    updateReachability(m_internetReach);
}

} // namespace tsr
