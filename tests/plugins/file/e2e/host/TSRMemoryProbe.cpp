/*
 * Answers a test page's questions about memory from the kernel's figures in /proc/self. A page
 * calls reset before the work to be measured and peak after it; both read the status file afresh,
 * and nothing is kept in between.
 */
#include "TSRMemoryProbe.h"

#include "core/TSRPluginResult.h"

#include <fstream>
#include <string>

namespace tsr::e2e {

namespace {

// A "Vm...:  123 kB" line of /proc/self/status, in bytes.
double statusValue(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The number parser skips the blanks and stops at the unit: 2 kB gives 2048. A missing key
        // gives -1.
        if (line.rfind(key + ":", 0) == 0)
            return std::stod(line.substr(key.size() + 1)) * 1024.0;
    }
    return -1;
}

} // namespace

const TSRPlugin::ActionTable& TSRMemoryProbe::actions() const
{
    static const ActionTable table = {
        { "reset", action(&TSRMemoryProbe::reset) },
        { "peak", action(&TSRMemoryProbe::peak) },
    };
    return table;
}

void TSRMemoryProbe::reset(const TSRInvokedUrlCommand& command)
{
    // The temporary stream is closed at the end of this statement, so the reset is done before the
    // size is read.
    std::ofstream("/proc/self/clear_refs") << "5";
    sendPluginResult(TSRPluginResult::resultWithStatusAsDouble(TSRCommandStatus_OK, statusValue("VmRSS")), command);
}

void TSRMemoryProbe::peak(const TSRInvokedUrlCommand& command)
{
    Value answer = { { "peak", statusValue("VmHWM") }, { "resident", statusValue("VmRSS") } };
    sendPluginResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK, answer), command);
}

} // namespace tsr::e2e
