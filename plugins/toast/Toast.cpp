/*
 * Runs the page's toasts as timed records. A show command checks its options, stores a record
 * under a fresh id, hands the drawing to the presenter and starts a timer; the timer or a tap,
 * whichever comes first, ends the record through finish, which sends the event. m_toasts holds the
 * toasts whose event is still owed, while m_current marks the one on screen, so hiding or
 * replacing a toast changes the second and leaves the first alone. pluginInitialize has to run
 * before taps can arrive, since it sets the delegate.
 */
#include "plugins/toast/Toast.h"

#include "base/Dispatcher.h"
#include "base/Log.h"
#include "base/Text.h"
#include "core/TSRCommandDelegate.h"
#include "core/TSRPluginResult.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tsr {

namespace {

constexpr long long kShortMilliseconds = 2000;
constexpr long long kLongMilliseconds = 4000;
// Longer than any toast needs; keeps the timer's arithmetic far from overflowing.
constexpr long long kLongestMilliseconds = 24LL * 60 * 60 * 1000;

// Matching is exact and case-sensitive, so "Top" gives nothing and show then answers the position
// error.
std::optional<toast::ToastPosition> positionFrom(const Value& value)
{
    if (!value.is_string())
        return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    if (text == "top")
        return toast::ToastPosition::Top;
    if (text == "center")
        return toast::ToastPosition::Center;
    if (text == "bottom")
        return toast::ToastPosition::Bottom;
    return std::nullopt;
}

// The result points into the object, so it is valid while that object lives unchanged. Null means
// the key is absent or the value is not an object; a key that holds a JSON null still gives a
// pointer.
const Value* member(const Value& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

Toast::Toast(const TSRPluginCreation& creation)
    : TSRPlugin(creation.engine)
    , m_presenter(creation.presenters.make<ToastPresenter>(creation.presenterContext()))
{
}

Toast::~Toast()
{
    // The presenter is shared and holds a plain pointer to this object, so the pointer is cleared
    // here even if dispose was not called.
    if (m_presenter)
        m_presenter->setDelegate(nullptr);
}

const TSRPlugin::ActionTable& Toast::actions() const
{
    // Built on the first call and shared by all instances, which keeps the returned reference
    // valid.
    static const ActionTable table {
        { "show", action(&Toast::show) },
        { "hide", action(&Toast::hide) },
    };
    return table;
}

void Toast::pluginInitialize()
{
    if (m_presenter)
        m_presenter->setDelegate(this);
    else
        logLine("ERROR: Toast: this window cannot show toasts; they are timed as usual but not drawn");
}

void Toast::dispose()
{
    if (m_presenter)
        m_presenter->setDelegate(nullptr);
    TSRPlugin::dispose();
}

// "Short" gives 2000, " 1500 ms" gives 1500 and 2500.9 gives 2500. Text without a leading number,
// a negative number and a null give 0, which leaves the toast its fade-in time before it goes.
long long Toast::durationMilliseconds(const Value& duration)
{
    double value = 0;
    if (duration.is_string()) {
        const std::string& text = duration.get_ref<const std::string&>();
        const std::string lower = toLower(text);
        if (lower == "short")
            return kShortMilliseconds;
        if (lower == "long")
            return kLongMilliseconds;
        // The text's leading whole number, as "2500" or " 1500 ms" read.
        value = static_cast<double>(std::strtoll(text.c_str(), nullptr, 10));
    } else if (duration.is_number()) {
        value = duration.get<double>();
    }
    // Must come before the cast below: converting a NaN or an infinity to an integer is undefined.
    if (!std::isfinite(value) || value <= 0)
        return 0;
    // The limit is applied while the value is still a double, so 1e300 becomes 86400000 before the
    // conversion.
    return static_cast<long long>(std::min<double>(std::trunc(value), kLongestMilliseconds));
}

void Toast::show(const TSRInvokedUrlCommand& command)
{
    // Held by value for the whole call, because the pointers from member point into it.
    const Value options = command.argumentAtIndex(0, Value::object());
    const Value* positionValue = member(options, "position");
    const auto position = positionValue ? positionFrom(*positionValue) : std::nullopt;
    if (!position) {
        sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, kInvalidPositionMessage), command);
        return;
    }
    const Value* message = member(options, "message");
    if (!message || !message->is_string()) {
        // Nothing to show, so no event will follow: the callback is let go at once.
        logLine("Toast: no message to show");
        sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK), command);
        return;
    }

    ToastPresenter::Toast toast;
    toast.message = message->get<std::string>();
    toast.position = *position;
    if (const Value* styling = member(options, "styling"))
        toast.style = toast::ToastStyle::fromStyling(*styling);
    if (const Value* offset = member(options, "addPixelsY"); offset && offset->is_number())
        toast.addPixelsY = std::trunc(offset->get<double>());

    // What the later event needs is copied here, as the command is gone by then. A "data" key
    // holding null is kept and sent back as null; a missing key leaves "data" out of the event.
    Record record;
    record.message = toast.message;
    if (const Value* data = member(options, "data"))
        record.data = *data;
    record.callbackId = command.callbackId();
    const Value* duration = member(options, "duration");
    const std::chrono::milliseconds time(durationMilliseconds(duration ? *duration : Value()));

    // One toast at a time: the one showing fades out, but its own timer still runs.
    if (m_current && m_presenter)
        m_presenter->fadeOut(*m_current);
    // The replaced toast keeps its record in m_toasts, so several timers can be pending at once,
    // told apart by id.
    const ToastId id = m_nextId++;
    m_toasts.emplace(id, std::move(record));
    m_current = id;
    if (m_presenter)
        m_presenter->show(id, toast);
    // The time starts once the toast has faded in; without a presenter the toast is only
    // timed.
    std::weak_ptr<TSRPlugin> weakSelf = weak_from_this();
    // A duration of 2500 fires after 300 + 2500 = 2800 ms. The timer holds a weak pointer, so it
    // neither keeps the plugin alive nor calls into one that has been destroyed.
    Dispatcher::shared().dispatchMainAfter(ToastPresenter::kFadeDuration + time, [weakSelf, id] {
        if (auto self = std::static_pointer_cast<Toast>(weakSelf.lock()))
            self->timeUp(id);
    });

    auto result = TSRPluginResult::resultWithStatus(TSRCommandStatus_OK);
    // The callback has to stay registered after this answer, because finish sends the event to the
    // same callback id.
    result.setKeepCallbackAsBool(true);
    sendPluginResult(result, command);
}

void Toast::hide(const TSRInvokedUrlCommand& command)
{
    // The toast goes, but its "hide" event still comes when its time is up.
    if (m_current && m_presenter)
        m_presenter->fadeOut(*m_current);
    m_current.reset();
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK), command);
}

void Toast::timeUp(ToastId toast)
{
    // A toast that was tapped has lost its record already, so its timer ends here without a second
    // event.
    if (m_toasts.count(toast) == 0)
        return;
    if (m_presenter)
        m_presenter->fadeOut(toast);
    finish(toast, "hide");
}

void Toast::toastTapped(ToastId toast)
{
    if (m_toasts.count(toast) == 0)
        return;
    if (m_presenter)
        m_presenter->fadeOut(toast);
    finish(toast, "touch");
}

void Toast::finish(ToastId toast, const char* event)
{
    auto found = m_toasts.find(toast);
    if (found == m_toasts.end())
        return;
    // The record is taken out before anything is sent, so a call that comes back in during the
    // send finds nothing left to finish.
    Record record = std::move(found->second);
    m_toasts.erase(found);
    // An older toast may end while a newer one is on screen; the newer one must stay current.
    if (m_current == toast)
        m_current.reset();
    Value message = Value::object();
    message["event"] = event;
    message["message"] = record.message;
    if (record.data)
        message["data"] = *record.data;
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, std::move(message)), record.callbackId);
}

} // namespace tsr
