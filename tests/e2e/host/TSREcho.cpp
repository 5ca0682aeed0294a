#include "TSREcho.h"

#include "core/TSRCommandDelegate.h"
#include "core/TSRPluginResult.h"
#include "host/TSRViewController.h"

#include <filesystem>
#include <fstream>

namespace tsr::e2e {

const TSRPlugin::ActionTable& TSREcho::actions() const
{
    static const ActionTable table {
        { "echo", action(&TSREcho::echo) },
        { "fail", action(&TSREcho::fail) },
        { "echoLater", action(&TSREcho::echoLater) },
        { "stream", action(&TSREcho::stream) },
        { "record", action(&TSREcho::record) },
        { "recorded", action(&TSREcho::recorded) },
        { "evalJs", action(&TSREcho::evalJs) },
        { "writeTemporaryFile", action(&TSREcho::writeTemporaryFile) },
    };
    return table;
}

void TSREcho::echo(const TSRInvokedUrlCommand& command)
{
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, command.argumentAtIndex(0)), command);
}

void TSREcho::fail(const TSRInvokedUrlCommand& command)
{
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, command.argumentAtIndex(0)), command);
}

void TSREcho::echoLater(const TSRInvokedUrlCommand& command)
{
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    std::weak_ptr<TSRCommandDelegate> weakDelegate = delegate;
    delegate->runInBackground([weakDelegate, value = command.argumentAtIndex(0), id = command.callbackId()] {
        if (auto target = weakDelegate.lock())
            target->sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, value), id);
    });
}

void TSREcho::stream(const TSRInvokedUrlCommand& command)
{
    const int count = static_cast<int>(command.numberArgument(0, 0));
    for (int index = 0; index < count; ++index) {
        auto result = TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, Value { { "index", index } });
        result.setKeepCallback(true);
        sendPluginResult(result, command);
    }
    sendPluginResult(
        TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, Value { { "index", count }, { "last", true } }), command);
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, Value { { "index", count + 1 } }), command);
}

void TSREcho::record(const TSRInvokedUrlCommand& command)
{
    std::size_t size = 0;
    {
        std::lock_guard lock(m_lock);
        m_recorded.push_back(command.argumentAtIndex(0));
        size = m_recorded.size();
    }
    sendPluginResult(
        TSRPluginResult::resultWithStatusAsNSUInteger(TSRCommandStatus_OK, static_cast<unsigned long long>(size)), command);
}

void TSREcho::recorded(const TSRInvokedUrlCommand& command)
{
    Value entries = Value::array();
    {
        std::lock_guard lock(m_lock);
        for (auto& entry : m_recorded)
            entries.push_back(std::move(entry));
        m_recorded.clear();
    }
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, entries), command);
}

void TSREcho::evalJs(const TSRInvokedUrlCommand& command)
{
    if (auto delegate = commandDelegate())
        delegate->evalJs(command.stringArgument(0));
}

void TSREcho::writeTemporaryFile(const TSRInvokedUrlCommand& command)
{
    auto host = std::dynamic_pointer_cast<TSRViewController>(viewController());
    const std::string name = command.stringArgument(0);
    if (!host || name.empty() || name.find('/') != std::string::npos) {
        sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "bad file name"), command);
        return;
    }
    const std::filesystem::path directory = host->temporaryDirectory();
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    const std::filesystem::path path = directory / name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << command.stringArgument(1);
    file.close();
    if (!file) {
        sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "cannot write " + path.string()), command);
        return;
    }
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, path.string()), command);
}

} // namespace tsr::e2e
