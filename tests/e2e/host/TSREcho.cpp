/*
 * Serves page commands by name: a table maps an action name to a member function, which takes its
 * arguments from the command and sends results back to the command's callback. Quick actions
 * answer before they return, while echoLater and saveDocument copy what they need and answer from
 * a background task through the command delegate. record and recorded share one list under a
 * mutex, and recorded empties it as it answers. A page can read a saved document back with
 * readDocument under the same name once saveDocument has answered.
 */
#include "TSREcho.h"

#include "core/TSRCommandDelegate.h"
#include "core/TSRPluginResult.h"
#include "base/Bundle.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "host/TSRViewController.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tsr::e2e {

const TSRPlugin::ActionTable& TSREcho::actions() const
{
    // Built on the first call and then shared by all instances, so it holds member pointers and
    // nothing that belongs to one object. An action missing here cannot be found by name.
    static const ActionTable table {
        { "echo", action(&TSREcho::echo) },
        { "fail", action(&TSREcho::fail) },
        { "echoLater", action(&TSREcho::echoLater) },
        { "stream", action(&TSREcho::stream) },
        { "record", action(&TSREcho::record) },
        { "recorded", action(&TSREcho::recorded) },
        { "evalJs", action(&TSREcho::evalJs) },
        { "writeTemporaryFile", action(&TSREcho::writeTemporaryFile) },
        { "saveDocument", action(&TSREcho::saveDocument) },
        { "readDocument", action(&TSREcho::readDocument) },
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
    // The task holds the delegate weakly, so waiting work does not keep it alive; if the delegate
    // is gone when the task runs, the answer is dropped.
    std::weak_ptr<TSRCommandDelegate> weakDelegate = delegate;
    // The value and the callback id are taken now because command is a reference that the task may
    // outlive.
    delegate->runInBackground([weakDelegate, value = command.argumentAtIndex(0), id = command.callbackId()] {
        if (auto target = weakDelegate.lock())
            target->sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, value), id);
    });
}

void TSREcho::stream(const TSRInvokedUrlCommand& command)
{
    // A count of 2 sends index 0 and 1 with the callback kept, then index 2 with "last", then
    // index 3. With 0 the loop is skipped and index 0 is already the last one.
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
        // The size is read under the same lock as the append, so it counts this entry and none
        // added after it. The lock is released before the answer goes out.
        std::lock_guard lock(m_lock);
        m_recorded.push_back(command.argumentAtIndex(0));
        size = m_recorded.size();
    }
    sendPluginResult(
        TSRPluginResult::resultWithStatusAsNSUInteger(TSRCommandStatus_OK, static_cast<unsigned long long>(size)), command);
}

void TSREcho::recorded(const TSRInvokedUrlCommand& command)
{
    // Starts as an array so that an empty record answers with an empty list, not null.
    Value entries = Value::array();
    {
        std::lock_guard lock(m_lock);
        // The entries are moved out and cleared under one lock, so an entry recorded meanwhile
        // lands either in this answer or in the next, not in both.
        for (auto& entry : m_recorded)
            entries.push_back(std::move(entry));
        m_recorded.clear();
    }
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, entries), command);
}

void TSREcho::evalJs(const TSRInvokedUrlCommand& command)
{
    // Sends no plugin result, so the script's own effect is the page's sign that the action ran.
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
    // The error is not checked here: if the directory is missing, opening the file fails and the
    // test after close reports it.
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    const std::filesystem::path path = directory / name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << command.stringArgument(1);
    // Closing flushes the buffered text, so the stream state tested next also covers a write that
    // fails late, for example on a full disk.
    file.close();
    if (!file) {
        sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "cannot write " + path.string()), command);
        return;
    }
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, path.string()), command);
}

namespace {

// Only builds the path and creates nothing. It gives nullopt without a view controller, and for a
// name that is empty or contains a slash.
std::optional<std::filesystem::path> documentPath(TSRPlugin& plugin, const std::string& name)
{
    auto host = plugin.viewController();
    if (!host || name.empty() || name.find('/') != std::string::npos)
        return std::nullopt;
    return AppPaths::forIdentifier(host->bundle().identifier()).documents / name;
}

} // namespace

void TSREcho::saveDocument(const TSRInvokedUrlCommand& command)
{
    auto path = documentPath(*this, command.stringArgument(0));
    auto delegate = commandDelegate();
    if (!path || !delegate) {
        sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "bad file name"), command);
        return;
    }
    const std::string text = command.stringArgument(1);
    const auto delay = std::chrono::milliseconds(static_cast<long long>(command.numberArgument(2)));
    const auto callbackId = command.callbackId();
    // Unlike echoLater, the task owns a share of the delegate and does not use the plugin object,
    // so the file is written and answered even if the plugin is gone by then.
    delegate->runInBackground([delegate, path = *path, text, delay, callbackId] {
        // The wait comes before any work on the disk, so until the delay has passed an older file
        // of that name keeps its text.
        std::this_thread::sleep_for(delay);
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << text;
        file.close();
        delegate->sendPluginResult(file ? TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, path.string())
                                        : TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR, "cannot write"),
            callbackId);
    });
}

void TSREcho::readDocument(const TSRInvokedUrlCommand& command)
{
    auto path = documentPath(*this, command.stringArgument(0));
    // Stays null for a refused name or a file that cannot be opened. The answer is OK in those
    // cases too, so the page has to look at the value.
    Value text;
    if (path) {
        std::ifstream file(*path, std::ios::binary);
        std::ostringstream content;
        if (file && content << file.rdbuf())
            text = content.str();
    }
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, text), command);
}

void TSREcho::onAppTerminate() { logLine("TSREcho: onAppTerminate"); }

} // namespace tsr::e2e
