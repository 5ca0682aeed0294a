#pragma once

#include "base/Result.h"
#include "base/Value.h"

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tsr {

enum TSRCommandStatus : unsigned {
    TSRCommandStatus_NO_RESULT = 0,
    TSRCommandStatus_OK = 1,
    TSRCommandStatus_CLASS_NOT_FOUND_EXCEPTION = 2,
    TSRCommandStatus_ILLEGAL_ACCESS_EXCEPTION = 3,
    TSRCommandStatus_INSTANTIATION_EXCEPTION = 4,
    TSRCommandStatus_MALFORMED_URL_EXCEPTION = 5,
    TSRCommandStatus_IO_EXCEPTION = 6,
    TSRCommandStatus_INVALID_ACTION = 7,
    TSRCommandStatus_JSON_EXCEPTION = 8,
    TSRCommandStatus_ERROR = 9,
};

// One answer from a plugin to the page.
class TSRPluginResult {
public:
    TSRPluginResult() = default;
    TSRPluginResult(TSRCommandStatus status, std::optional<Value> message);

    static TSRPluginResult resultWithStatus(TSRCommandStatus status);
    static TSRPluginResult resultWithStatus(TSRCommandStatus status, std::string message);
    static TSRPluginResult resultWithStatus(TSRCommandStatus status, const char* message);
    static TSRPluginResult resultWithStatus(TSRCommandStatus status, Value message);
    static TSRPluginResult resultWithStatusAsInt(TSRCommandStatus status, int message);
    static TSRPluginResult resultWithStatusAsNSInteger(TSRCommandStatus status, long long message);
    static TSRPluginResult resultWithStatusAsNSUInteger(TSRCommandStatus status, unsigned long long message);
    static TSRPluginResult resultWithStatusAsDouble(TSRCommandStatus status, double message);
    static TSRPluginResult resultWithStatusAsBool(TSRCommandStatus status, bool message);
    static TSRPluginResult resultWithStatusAsArrayBuffer(TSRCommandStatus status, const Bytes& message);
    // Takes the bytes over instead of copying them.
    static TSRPluginResult resultWithStatusAsArrayBuffer(TSRCommandStatus status, Bytes&& message);
    static TSRPluginResult resultWithStatusAsArrayBuffer(TSRCommandStatus status, const std::uint8_t* data, std::size_t size);
    static TSRPluginResult resultWithStatusAsMultipart(TSRCommandStatus status, const Value& parts);
    static TSRPluginResult resultWithStatusToErrorObject(TSRCommandStatus status, int code);

    TSRCommandStatus status() const { return m_status; }
    const std::optional<Value>& message() const;
    bool keepCallback() const { return m_keepCallback; }
    void setKeepCallbackAsBool(bool keep) { m_keepCallback = keep; }
    void setKeepCallback(bool keep) { m_keepCallback = keep; }
    const std::any& associatedObject() const { return m_associatedObject; }
    void setAssociatedObject(std::any object) { m_associatedObject = std::move(object); }

    // The message as a script expression: a JSON value, or "null" without a message. A
    // message JSON cannot carry (a bare byte buffer, invalid UTF-8) is logged and encoded
    // as null.
    std::string argumentsAsJSON() const;

    // The script that delivers this result to the page's callbacks for the id.
    std::string callbackScript(std::string_view callbackId) const;
    // The same script for an array-buffer result whose bytes went to the page on the byte
    // path (core/TSRByteChannel): its message is { TSRType: "ArrayBuffer", transfer: <id> }.
    std::string callbackScript(std::string_view callbackId, std::string_view transferId) const;
    // The bytes of an array-buffer result; nullptr for any other result.
    const Bytes* arrayBufferBytes() const { return m_arrayBufferBytes.get(); }

    static std::string_view statusText(unsigned status);
    static void setVerbose(bool verbose);
    static bool isVerbose();

    static Value messageFromArrayBuffer(const std::uint8_t* data, std::size_t size);
    static Value messageFromMultipart(const Value& parts);
    static Value messageToErrorObject(int code);

private:
    TSRCommandStatus m_status = TSRCommandStatus_NO_RESULT;
    // The callback script around a message, or around the Base64 of bytes when they are given.
    std::string scriptWithMessage(std::string_view callbackId, std::string_view message, const Bytes* bytes) const;

    // Built on first use when the message is an array buffer (see below).
    mutable std::optional<Value> m_message;
    bool m_keepCallback = false;
    // The bytes of an array-buffer message, written as Base64 straight into the callback
    // script (or handed to the byte path) only when the result is sent. Results are copied
    // as they travel, so the bytes are shared rather than copied with them.
    std::shared_ptr<const Bytes> m_arrayBufferBytes;
    std::any m_associatedObject;
};

// The page's result for an error (base/Result.h): its details dictionary when it has one,
// else its code as a number when that is not 0, else its message.
TSRPluginResult errorResult(const Error& error, TSRCommandStatus status = TSRCommandStatus_ERROR);

} // namespace tsr
