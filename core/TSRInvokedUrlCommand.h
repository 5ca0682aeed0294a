#pragma once

#include "base/Value.h"

#include <functional>
#include <optional>
#include <string>

namespace tsr {

// Kinds an argument may be asked for; Number also accepts booleans, as JSON readers box
// both the same way.
enum class ValueClass { String, Number, Boolean, Array, Dictionary, Data };

// One call from a page script to a plugin.
class TSRInvokedUrlCommand {
public:
    // Builds a command from the four-element wire array [callbackId|null, service, action,
    // args]. Nothing (with one log line) when the array is not of that shape or an
    // array-buffer argument carries invalid Base64. The arguments are moved out of the
    // array when it is handed over as a temporary, so large payloads are not copied.
    // Byte buffers the page posted as such (not as array-buffer objects) are kept as they are.
    static std::optional<TSRInvokedUrlCommand> commandFromJson(Value array);
    // Builds a command from a script message body: the wire array itself, or its JSON text
    // (the page-side bridge posts the text, which the web view hands over far more cheaply
    // than an array of values). The text is read as every page input is (readPageJson):
    // nested at most kMaxJsonDepth deep, an escaped lone surrogate read as U+FFFD. Text that
    // does not parse is refused like any other body that is not a four-element array. When
    // refused is given, a refused body is left there (as the page sent it) for the caller's
    // log.
    static std::optional<TSRInvokedUrlCommand> commandFromMessage(Value body, Value* refused = nullptr);

    // The designated initialiser: stores the values and converts top-level array-buffer
    // objects in the arguments into byte buffers. Throws nothing; an array-buffer whose
    // data is not valid Base64 leaves `valid()` false.
    TSRInvokedUrlCommand(Value arguments, std::optional<std::string> callbackId, std::string className,
        std::string methodName);

    const std::optional<std::string>& callbackId() const { return m_callbackId; }
    const std::string& className() const { return m_className; }
    const std::string& methodName() const { return m_methodName; }
    const Value& arguments() const { return m_arguments; }
    bool valid() const { return m_valid; }
    // The command as its wire array again, byte buffers written as array-buffer objects;
    // for log lines about a command whose array was handed over.
    Value wireArray() const;

    // The argument at index, or the default for a missing, null or (when a class is given)
    // mistyped element.
    Value argumentAtIndex(std::size_t index) const;
    Value argumentAtIndex(std::size_t index, const Value& defaultValue) const;
    Value argumentAtIndex(std::size_t index, const Value& defaultValue, ValueClass valueClass) const;

    // Whether a top-level argument is a byte-path reference, { TSRType: "ArrayBuffer",
    // transfer: <id> }: bytes the page sent ahead of the command (core/TSRByteChannel).
    bool hasTransfers() const;
    // Puts the bytes that take gives for each reference's id in its place. False when one
    // has none; the command must then not run.
    bool resolveTransfers(const std::function<std::optional<Bytes>(const std::string& id)>& take);

    // Moves the argument at index out of the command (null is left in its place), so an
    // action can keep a large payload without copying it. The command is the action's own
    // for the length of the call, which is why this is allowed on a const command; later
    // reads of the same index see null.
    Value takeArgumentAtIndex(std::size_t index) const;

    // Typed conveniences over argumentAtIndex.
    std::string stringArgument(std::size_t index, const std::string& defaultValue = {}) const;
    bool boolArgument(std::size_t index, bool defaultValue = false) const;
    double numberArgument(std::size_t index, double defaultValue = 0) const;

private:
    // commandFromJson on an array the caller keeps; a refused array is moved to refused.
    static std::optional<TSRInvokedUrlCommand> fromArray(Value& array, Value* refused);

    void massageArguments();

    mutable Value m_arguments;
    std::optional<std::string> m_callbackId;
    std::string m_className;
    std::string m_methodName;
    bool m_valid = true;
};

bool isValueOfClass(const Value& value, ValueClass valueClass);

} // namespace tsr
