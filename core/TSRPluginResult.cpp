/*
 * Holds the outcome of a plugin action and writes it as the JavaScript call that hands it to the
 * page. The factory functions store either a JSON message or, for a single byte buffer, the raw
 * bytes, which are encoded only when needed. callbackScript then writes the status, the message
 * and the keep-callback flag into one script. Byte buffers inside larger messages are swapped for
 * array-buffer objects on the way out, leaving the stored message as it was.
 */
#include "core/TSRPluginResult.h"

#include "base/Base64.h"
#include "base/JsonHelpers.h"
#include "base/Log.h"

#include <array>
#include <atomic>

namespace tsr {

namespace {

// Indexed by the numeric status, so the order matters: 0 gives "No result" and 9 gives "Error".
constexpr std::array<std::string_view, 10> kStatusText = {
    "No result",
    "OK",
    "Class not found",
    "Illegal access",
    "Instantiation error",
    "Malformed url",
    "IO error",
    "Invalid action",
    "JSON error",
    "Error",
};

// One switch for the whole process, atomic so that any thread may read it while another sets it.
std::atomic<bool> g_verbose { false };

// Searches depth first and stops at the first byte buffer. This lets argumentsAsJSON skip the full
// copy made by withArrayBuffers for messages that hold none.
bool containsBytes(const Value& value)
{
    if (value.is_binary())
        return true;
    if (value.is_structured()) {
        for (const auto& element : value)
            if (containsBytes(element))
                return true;
    }
    return false;
}

// Byte buffers travel as array-buffer objects wherever they sit in a message.
Value withArrayBuffers(const Value& value)
{
    if (value.is_binary()) {
        const auto& bytes = value.get_binary();
        return TSRPluginResult::messageFromArrayBuffer(bytes.data(), bytes.size());
    }
    if (value.is_array()) {
        Value copy = Value::array();
        for (const auto& element : value)
            copy.push_back(withArrayBuffers(element));
        return copy;
    }
    if (value.is_object()) {
        Value copy = Value::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            copy[it.key()] = withArrayBuffers(it.value());
        return copy;
    }
    return value;
}

} // namespace

TSRPluginResult::TSRPluginResult(TSRCommandStatus status, std::optional<Value> message)
    : m_status(status)
    , m_message(std::move(message))
{
}

TSRPluginResult TSRPluginResult::resultWithStatus(TSRCommandStatus status) { return TSRPluginResult(status, std::nullopt); }

TSRPluginResult TSRPluginResult::resultWithStatus(TSRCommandStatus status, std::string message)
{
    return TSRPluginResult(status, Value(std::move(message)));
}

TSRPluginResult TSRPluginResult::resultWithStatus(TSRCommandStatus status, const char* message)
{
    // Without this overload a string literal would be ambiguous, as it converts equally well to
    // std::string and to Value. The pointer must not be null.
    return TSRPluginResult(status, Value(std::string(message)));
}

TSRPluginResult TSRPluginResult::resultWithStatus(TSRCommandStatus status, Value message)
{
    return TSRPluginResult(status, std::move(message));
}

TSRPluginResult TSRPluginResult::resultWithStatusAsInt(TSRCommandStatus status, int message)
{
    return TSRPluginResult(status, Value(message));
}

TSRPluginResult TSRPluginResult::resultWithStatusAsNSInteger(TSRCommandStatus status, long long message)
{
    return TSRPluginResult(status, Value(static_cast<std::int64_t>(message)));
}

TSRPluginResult TSRPluginResult::resultWithStatusAsNSUInteger(TSRCommandStatus status, unsigned long long message)
{
    // Kept unsigned so that values above the signed 64-bit maximum do not turn negative:
    // 18446744073709551615 stays that number instead of becoming -1.
    return TSRPluginResult(status, Value(static_cast<std::uint64_t>(message)));
}

TSRPluginResult TSRPluginResult::resultWithStatusAsDouble(TSRCommandStatus status, double message)
{
    return TSRPluginResult(status, Value(message));
}

TSRPluginResult TSRPluginResult::resultWithStatusAsBool(TSRCommandStatus status, bool message)
{
    return TSRPluginResult(status, Value(message));
}

TSRPluginResult TSRPluginResult::resultWithStatusAsArrayBuffer(TSRCommandStatus status, const Bytes& message)
{
    return resultWithStatusAsArrayBuffer(status, message.data(), message.size());
}

TSRPluginResult TSRPluginResult::resultWithStatusAsArrayBuffer(TSRCommandStatus status, Bytes&& message)
{
    // The message is materialised only when someone asks for it; the callback script is
    // written straight from the bytes.
    TSRPluginResult result(status, std::nullopt);
    // Copies of the result share this one buffer instead of duplicating it, which is sound because
    // the bytes are const.
    result.m_arrayBufferBytes = std::make_shared<const Bytes>(std::move(message));
    return result;
}

TSRPluginResult TSRPluginResult::resultWithStatusAsArrayBuffer(TSRCommandStatus status, const std::uint8_t* data, std::size_t size)
{
    // The bytes are copied here, so the caller may free or reuse its buffer as soon as this
    // returns.
    return resultWithStatusAsArrayBuffer(status, Bytes(data, data + size));
}

const std::optional<Value>& TSRPluginResult::message() const
{
    // Fills the cache on the first call, even though the method is const, so two threads must not
    // make that first call on the same object at once. The bytes stay in place, and the writers
    // below keep preferring them over the cached message.
    if (m_arrayBufferBytes && !m_message)
        m_message = messageFromArrayBuffer(m_arrayBufferBytes->data(), m_arrayBufferBytes->size());
    return m_message;
}

TSRPluginResult TSRPluginResult::resultWithStatusAsMultipart(TSRCommandStatus status, const Value& parts)
{
    return TSRPluginResult(status, messageFromMultipart(parts));
}

TSRPluginResult TSRPluginResult::resultWithStatusToErrorObject(TSRCommandStatus status, int code)
{
    return TSRPluginResult(status, messageToErrorObject(code));
}

Value TSRPluginResult::messageFromArrayBuffer(const std::uint8_t* data, std::size_t size)
{
    Value message = Value::object();
    message["TSRType"] = "ArrayBuffer";
    message["data"] = base64::encode(data, size);
    return message;
}

Value TSRPluginResult::messageFromMultipart(const Value& parts)
{
    Value messages = Value::array();
    // Anything but an array gives an empty messages list. Only buffers that are direct parts are
    // converted here; deeper ones are left to withArrayBuffers when the text is written.
    if (parts.is_array()) {
        for (const auto& part : parts) {
            if (part.is_binary())
                messages.push_back(messageFromArrayBuffer(part.get_binary().data(), part.get_binary().size()));
            else
                messages.push_back(part);
        }
    }
    Value message = Value::object();
    message["TSRType"] = "MultiPart";
    message["messages"] = std::move(messages);
    return message;
}

Value TSRPluginResult::messageToErrorObject(int code)
{
    Value message = Value::object();
    message["code"] = code;
    return message;
}

namespace {
// Both openings end inside an unfinished string value, and the closing text ends that string and
// the object. The first must keep the same keys as messageFromArrayBuffer, and the second matches
// the reference form that TSRInvokedUrlCommand recognises in arguments.
constexpr std::string_view kArrayBufferOpening = R"({"TSRType":"ArrayBuffer","data":")";
constexpr std::string_view kTransferOpening = R"({"TSRType":"ArrayBuffer","transfer":")";
constexpr std::string_view kArrayBufferClosing = "\"}";
constexpr std::string_view kCallbackPrefix = "tessara.require('tessara/exec').nativeCallback('";
} // namespace

std::string TSRPluginResult::argumentsAsJSON() const
{
    if (m_arrayBufferBytes) {
        // Base64 text needs no escaping.
        std::string text;
        // Reserving the exact length avoids regrowing a large string. The bytes 1, 2, 3 encode to
        // AQID, giving {"TSRType":"ArrayBuffer","data":"AQID"}.
        text.reserve(base64::encodedLength(m_arrayBufferBytes->size()) + kArrayBufferOpening.size() + kArrayBufferClosing.size());
        text.append(kArrayBufferOpening);
        base64::appendEncoded(text, m_arrayBufferBytes->data(), m_arrayBufferBytes->size());
        text.append(kArrayBufferClosing);
        return text;
    }
    if (!m_message)
        return "null";
    const Value& message = *m_message;
    Value converted;
    // Points at the stored message unless a converted copy is needed, so ordinary messages are
    // written without being copied.
    const Value* toWrite = &message;
    if (containsBytes(message)) {
        converted = withArrayBuffers(message);
        toWrite = &converted;
    }
    if (auto text = writeCompact(*toWrite))
        return std::move(*text);
    // Invalid UTF-8 in a plugin's text is replaced rather than failing the whole result,
    // and numbers JSON cannot carry become null.
    return toWrite->dump(-1, ' ', false, Value::error_handler_t::replace);
}

// The message goes in unquoted and unescaped, so it must already be JSON text; it is ignored when
// bytes is given. With id cb1, status 1, no message and no kept callback, the script ends in
// nativeCallback('cb1',1,null,0, 1).
std::string TSRPluginResult::scriptWithMessage(std::string_view callbackId, std::string_view message, const Bytes* bytes) const
{
    // An array buffer's Base64 goes straight into the script, without a text of its own.
    const std::size_t bytesSize
        = bytes ? kArrayBufferOpening.size() + base64::encodedLength(bytes->size()) + kArrayBufferClosing.size() : 0;
    std::string script;
    // The spare 40 covers the remaining pieces, which need at most 20 characters even with an
    // 11-character status number.
    script.reserve(kCallbackPrefix.size() + callbackId.size() + message.size() + bytesSize + 40);
    script.append(kCallbackPrefix);
    script.append(callbackId);
    script.append("',");
    script.append(std::to_string(static_cast<int>(m_status)));
    script.push_back(',');
    if (bytes) {
        script.append(kArrayBufferOpening);
        base64::appendEncoded(script, bytes->data(), bytes->size());
        script.append(kArrayBufferClosing);
    } else {
        script.append(message);
    }
    script.push_back(',');
    script.push_back(m_keepCallback ? '1' : '0');
    script.append(", 1)");
    return script;
}

std::string TSRPluginResult::callbackScript(std::string_view callbackId) const
{
    // Takes the bytes directly because going through argumentsAsJSON would build the whole Base64
    // text once and then copy it into the script.
    if (m_arrayBufferBytes)
        return scriptWithMessage(callbackId, {}, m_arrayBufferBytes.get());
    return scriptWithMessage(callbackId, argumentsAsJSON(), nullptr);
}

std::string TSRPluginResult::callbackScript(std::string_view callbackId, std::string_view transferId) const
{
    // Only the id travels in the script, in place of whatever message the result holds; the page
    // must get the bytes themselves by another path.
    std::string message;
    message.reserve(kTransferOpening.size() + transferId.size() + kArrayBufferClosing.size());
    message.append(kTransferOpening).append(transferId).append(kArrayBufferClosing);
    return scriptWithMessage(callbackId, message, nullptr);
}

std::string_view TSRPluginResult::statusText(unsigned status)
{
    // A negative status converted to unsigned becomes a huge number, so it too fails the range
    // check and gives an empty text.
    return status < kStatusText.size() ? kStatusText[status] : std::string_view();
}

void TSRPluginResult::setVerbose(bool verbose) { g_verbose.store(verbose); }
bool TSRPluginResult::isVerbose() { return g_verbose.load(); }

TSRPluginResult errorResult(const Error& error, TSRCommandStatus status)
{
    // The most specific information wins: a details object first, then a non-zero code, then the
    // text. An error with code 12 and a message but no details object sends just 12, while code 0
    // counts as having no code.
    if (error.details.is_object())
        return TSRPluginResult::resultWithStatus(status, error.details);
    if (error.code != 0)
        return TSRPluginResult::resultWithStatusAsInt(status, error.code);
    return TSRPluginResult::resultWithStatus(status, error.message);
}

} // namespace tsr
