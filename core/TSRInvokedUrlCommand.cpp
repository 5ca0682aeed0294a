/*
 * Turns a page message into a command and gives plugins typed reads of its arguments.
 * commandFromMessage tries a quick reader for the usual text form, then the full JSON reader, and
 * otherwise treats the body as the array itself. The constructor decodes inline Base64 buffers,
 * and validCommand drops a command whose decoding failed. Buffers sent separately stay as
 * references until resolveTransfers puts their bytes in place, so that must run before a plugin
 * reads them.
 */
#include "core/TSRInvokedUrlCommand.h"

#include "base/Base64.h"
#include "base/JsonHelpers.h"
#include "base/Log.h"
#include "base/Text.h"
#include "core/TSRPluginResult.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace tsr {

namespace {

// Checks only that "data" is present, not its type; massageArguments marks the command invalid
// when it is not text.
bool isArrayBufferObject(const Value& element)
{
    if (!element.is_object())
        return false;
    auto type = element.find("TSRType");
    if (type == element.end() || !type->is_string() || type->get_ref<const std::string&>() != "ArrayBuffer")
        return false;
    return element.contains("data");
}

// A byte-path reference: the bytes were sent ahead of the command under the id.
const std::string* transferId(const Value& element)
{
    // Inline data wins: an object with both "data" and "transfer" is not a reference.
    if (!element.is_object() || element.contains("data"))
        return nullptr;
    auto type = element.find("TSRType");
    if (type == element.end() || !type->is_string() || type->get_ref<const std::string&>() != "ArrayBuffer")
        return nullptr;
    auto id = element.find("transfer");
    return id != element.end() && id->is_string() ? &id->get_ref<const std::string&>() : nullptr;
}

std::string describeForLog(const Value& value)
{
    return cutForLog(writeCompact(value).value_or("<unprintable>"));
}

// Moves past JSON whitespace (blanks, tabs and line ends).
void skipSpace(std::string_view text, std::size_t& at)
{
    // When only whitespace is left the search gives npos; the minimum turns that into the text's
    // size, which substr still accepts.
    at = std::min(text.find_first_not_of(kWhitespace, at), text.size());
}

// A JSON string of printable ASCII without escapes, starting at its opening quote; nothing
// for anything else, which the full reader then judges.
std::optional<std::string_view> plainString(std::string_view text, std::size_t& at)
{
    if (at >= text.size() || text[at] != '"')
        return std::nullopt;
    const std::size_t start = ++at;
    for (; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        // For "id" in quotes at position 0, start is 1 and the closing quote is at 3: the view
        // takes 2 characters and the position moves on to 4.
        if (c == '"')
            return text.substr(start, at++ - start);
        if (c < 0x20 || c >= 0x80 || c == '\\')
            return std::nullopt;
    }
    return std::nullopt;
}

// Also skips whitespace on both sides of the character. On failure the position may already have
// moved, so callers give up instead of trying another character.
bool expect(std::string_view text, std::size_t& at, char c)
{
    skipSpace(text, at);
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    skipSpace(text, at);
    return true;
}

struct CommandParts {
    std::optional<std::string> callbackId;
    std::string service;
    std::string action;
    Value arguments;
};

// Commands as the page-side bridge writes them, ["id","Service","action",[...]], are read
// without building a JSON value for the whole message: only the arguments go through the
// JSON reader. Any other text (escapes, characters outside printable ASCII, a fifth element)
// is left to the full reader, so both give the same command.
std::optional<CommandParts> readCommandText(std::string_view message)
{
    const std::string_view text = trimmed(message, kWhitespace);
    // The size test comes first because front() and back() need a text that is not empty.
    if (text.size() < 2 || text.front() != '[' || text.back() != ']')
        return std::nullopt;
    std::size_t at = 1;
    skipSpace(text, at);
    CommandParts parts;
    // Text that merely begins with null, such as nullx, fails at the comma check below.
    if (text.substr(at, 4) == "null") {
        at += 4;
    } else if (auto id = plainString(text, at)) {
        parts.callbackId = std::string(*id);
    } else {
        return std::nullopt;
    }
    if (!expect(text, at, ','))
        return std::nullopt;
    auto service = plainString(text, at);
    if (!service || !expect(text, at, ','))
        return std::nullopt;
    auto action = plainString(text, at);
    if (!action || !expect(text, at, ','))
        return std::nullopt;
    // The arguments sit one level inside the command, so they may nest one level less than
    // the whole text may: both readers then accept and refuse the same texts.
    auto arguments = readPageJson(text.substr(at, text.size() - 1 - at), nullptr, kMaxJsonDepth - 1);
    // A fourth element of another type goes to the full reader, where fromArray puts an empty list
    // in its place.
    if (!arguments || !arguments->is_array())
        return std::nullopt;
    parts.arguments = std::move(*arguments);
    // The views point into the message, so they are copied to let the parts outlive it.
    parts.service = std::string(*service);
    parts.action = std::string(*action);
    return parts;
}

std::optional<TSRInvokedUrlCommand> validCommand(TSRInvokedUrlCommand command)
{
    if (!command.valid()) {
        logf("ERROR: Dropping command with an array buffer that is not valid Base64: {}", describeForLog(command.wireArray()));
        return std::nullopt;
    }
    return command;
}

} // namespace

bool isValueOfClass(const Value& value, ValueClass valueClass)
{
    switch (valueClass) {
    case ValueClass::String:
        return value.is_string();
    case ValueClass::Number:
        // Booleans pass as numbers here, so a typed read for Number can return a boolean value.
        return value.is_number() || value.is_boolean();
    case ValueClass::Boolean:
        return value.is_boolean();
    case ValueClass::Array:
        return value.is_array();
    case ValueClass::Dictionary:
        return value.is_object();
    case ValueClass::Data:
        return value.is_binary();
    }
    return false;
}

std::optional<TSRInvokedUrlCommand> TSRInvokedUrlCommand::commandFromJson(Value array)
{
    return fromArray(array, nullptr);
}

// May move content out of the array, so the caller must not use it afterwards. When refused is
// given, it receives the rejected command.
std::optional<TSRInvokedUrlCommand> TSRInvokedUrlCommand::fromArray(Value& array, Value* refused)
{
    // Hands the array back whole, so it serves only the checks made before the arguments are moved
    // out.
    auto refuse = [&](std::optional<TSRInvokedUrlCommand> command) {
        if (refused && !command)
            *refused = std::move(array);
        return command;
    };
    // Elements after the fourth are ignored.
    if (!array.is_array() || array.size() < 4) {
        logf("ERROR: Dropping command that is not a four-element array: {}", describeForLog(array));
        return refuse(std::nullopt);
    }
    const Value& callbackId = array[0];
    const Value& service = array[1];
    const Value& action = array[2];
    if (!service.is_string() || !action.is_string() || !(callbackId.is_null() || callbackId.is_string())) {
        logf("ERROR: Dropping command whose callback id, service or action is not text: {}", describeForLog(array));
        return refuse(std::nullopt);
    }
    std::optional<std::string> id;
    if (callbackId.is_string())
        id = callbackId.get<std::string>();
    Value arguments = array[3].is_array() ? std::move(array[3]) : Value::array();
    TSRInvokedUrlCommand command(std::move(arguments), std::move(id), service.get<std::string>(), action.get<std::string>());
    // The arguments have left the array by now, so the refused form is rebuilt from the command,
    // before the command itself is moved below.
    if (refused && !command.valid())
        *refused = command.wireArray();
    return validCommand(std::move(command));
}

std::optional<TSRInvokedUrlCommand> TSRInvokedUrlCommand::commandFromMessage(Value body, Value* refused)
{
    if (body.is_string()) {
        if (auto parts = readCommandText(body.get_ref<const std::string&>())) {
            auto command = validCommand(TSRInvokedUrlCommand(
                std::move(parts->arguments), std::move(parts->callbackId), std::move(parts->service), std::move(parts->action)));
            // The quick reader copied its parts, so the body is still the page's full text.
            if (refused && !command)
                *refused = std::move(body);
            return command;
        }
        if (auto parsed = readPageJson(body.get_ref<const std::string&>())) {
            // A text that parses but is no command is reported as the text the page sent.
            auto command = fromArray(*parsed, nullptr);
            if (refused && !command)
                *refused = std::move(body);
            return command;
        }
    }
    // Reached by bodies that are not text and by text that is not JSON; the latter fails the array
    // check and is logged there.
    return fromArray(body, refused);
}

TSRInvokedUrlCommand::TSRInvokedUrlCommand(Value arguments, std::optional<std::string> callbackId, std::string className,
    std::string methodName)
    : m_arguments(std::move(arguments))
    , m_callbackId(std::move(callbackId))
    , m_className(std::move(className))
    , m_methodName(std::move(methodName))
{
    // The loops and index reads below rely on the arguments being an array.
    if (!m_arguments.is_array())
        m_arguments = Value::array();
    massageArguments();
}

void TSRInvokedUrlCommand::massageArguments()
{
    // Only top-level elements carry byte buffers; nested objects stay as the page sent them.
    for (auto& element : m_arguments) {
        if (!isArrayBufferObject(element))
            continue;
        const Value& data = element["data"];
        std::optional<Bytes> bytes;
        if (data.is_string())
            bytes = base64::decode(data.get_ref<const std::string&>());
        // Covers both data that is not text and text that fails to decode. Work stops at the first
        // bad buffer, leaving earlier ones decoded and later ones as sent.
        if (!bytes) {
            m_valid = false;
            return;
        }
        // The data reference points into this element, so decoding has to be finished before the
        // element is overwritten.
        element = Value::binary(std::move(*bytes));
    }
}

// Rebuilds the order fromArray reads: id or null, service, action, arguments. Decoded buffers
// become message objects again, as JSON has no binary type.
Value TSRInvokedUrlCommand::wireArray() const
{
    Value arguments = Value::array();
    for (const auto& element : m_arguments) {
        if (element.is_binary()) {
            const auto& bytes = element.get_binary();
            arguments.push_back(TSRPluginResult::messageFromArrayBuffer(bytes.data(), bytes.size()));
        } else {
            arguments.push_back(element);
        }
    }
    return Value::array({ m_callbackId ? Value(*m_callbackId) : Value(), m_className, m_methodName, std::move(arguments) });
}

bool TSRInvokedUrlCommand::hasTransfers() const
{
    for (const auto& element : m_arguments) {
        if (transferId(element))
            return true;
    }
    return false;
}

// Stops at the first id without bytes, with earlier references already replaced; a missing take
// function counts as no bytes. The id points into the element and is not valid after the
// assignment.
bool TSRInvokedUrlCommand::resolveTransfers(const std::function<std::optional<Bytes>(const std::string& id)>& take)
{
    for (auto& element : m_arguments) {
        const std::string* id = transferId(element);
        if (!id)
            continue;
        auto bytes = take ? take(*id) : std::nullopt;
        if (!bytes)
            return false;
        element = Value::binary(std::move(*bytes));
    }
    return true;
}

Value TSRInvokedUrlCommand::takeArgumentAtIndex(std::size_t index) const
{
    if (index >= m_arguments.size())
        return Value();
    // Changes the stored arguments although the method is const. The slot becomes null instead of
    // being removed, so other indexes hold, and a second take gives null.
    return std::exchange(m_arguments[index], Value());
}

Value TSRInvokedUrlCommand::argumentAtIndex(std::size_t index) const { return argumentAtIndex(index, Value()); }

Value TSRInvokedUrlCommand::argumentAtIndex(std::size_t index, const Value& defaultValue) const
{
    if (index >= m_arguments.size())
        return defaultValue;
    const Value& element = m_arguments[index];
    // A null from the page counts as an absent argument.
    return element.is_null() ? defaultValue : element;
}

Value TSRInvokedUrlCommand::argumentAtIndex(std::size_t index, const Value& defaultValue, ValueClass valueClass) const
{
    Value value = argumentAtIndex(index, defaultValue);
    // The default is returned as given, even when it is not of the requested class.
    if (!isValueOfClass(value, valueClass))
        return defaultValue;
    return value;
}

std::string TSRInvokedUrlCommand::stringArgument(std::size_t index, const std::string& defaultValue) const
{
    // Nothing is converted: a number 5 gives the default, not "5".
    if (index < m_arguments.size() && m_arguments[index].is_string())
        return m_arguments[index].get<std::string>();
    return defaultValue;
}

bool TSRInvokedUrlCommand::boolArgument(std::size_t index, bool defaultValue) const
{
    if (index >= m_arguments.size())
        return defaultValue;
    // A value that truthValue cannot judge gives the default.
    return truthValue(m_arguments[index]).value_or(defaultValue);
}

double TSRInvokedUrlCommand::numberArgument(std::size_t index, double defaultValue) const
{
    if (index >= m_arguments.size())
        return defaultValue;
    const Value& value = m_arguments[index];
    if (value.is_number())
        return value.get<double>();
    // True reads as 1 and false as 0, while text such as "5" gives the default.
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    return defaultValue;
}

} // namespace tsr
