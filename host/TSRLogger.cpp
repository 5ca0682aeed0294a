/*
 * Writes messages sent by the page to the program's log, taking the level from the first argument
 * and the text from the second.
 */
#include "host/TSRLogger.h"

#include "base/Log.h"

namespace tsr {

namespace {

// The argument as text: strings as they are, anything else as JSON.
std::string argumentText(const Value& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return "(null)";
    // Invalid UTF-8 is replaced, because a strict dump would throw on it.
    return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

} // namespace

const TSRPlugin::ActionTable& TSRLogger::actions() const
{
    static const ActionTable table { { "logLevel", action(&TSRLogger::logLevel) } };
    return table;
}

void TSRLogger::logLevel(const TSRInvokedUrlCommand& command)
{
    const std::string level = argumentText(command.argumentAtIndex(0));
    const std::string message = argumentText(command.argumentAtIndex(1));
    // "LOG" is the plain level and gets no prefix; "WARN" with "low" gives "WARN: low". The
    // comparison is case-sensitive.
    if (level == "LOG")
        logLine(message);
    else
        logf("{}: {}", level, message);
}

} // namespace tsr
