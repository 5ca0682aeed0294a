#pragma once

#include "core/TSRPlugin.h"

#include <mutex>
#include <string>
#include <vector>

namespace tsr::e2e {

// A test plugin that answers the page in every way a real plugin can: at once, later from
// a background thread, as a stream that keeps its callback, with an error, and by
// evaluating a script. It also records the order in which its "record" action ran, so a
// page can check that queued commands ran in the order it issued them. Only the
// end-to-end test program and the benchmarks register it.
class TSREcho : public TSRPlugin {
public:
    using TSRPlugin::TSRPlugin;

    std::string className() const override { return "TSREcho"; }
    const ActionTable& actions() const override;

    // Answers OK with argument 0 (null when there is none).
    void echo(const TSRInvokedUrlCommand& command);
    // Answers with the error status and argument 0.
    void fail(const TSRInvokedUrlCommand& command);
    // Answers OK with argument 0 from a background thread.
    void echoLater(const TSRInvokedUrlCommand& command);
    // Sends argument 0 (a count) results {"index": i} that keep the callback, then the last
    // one {"index": count, "last": true} that does not, then one more that the page must no
    // longer receive.
    void stream(const TSRInvokedUrlCommand& command);
    // Appends argument 0 to the record; answers OK with the number of entries.
    void record(const TSRInvokedUrlCommand& command);
    // Answers OK with the recorded entries, and empties the record.
    void recorded(const TSRInvokedUrlCommand& command);
    // Evaluates argument 0 through the command delegate, as plugins that fire page events do.
    void evalJs(const TSRInvokedUrlCommand& command);
    // Writes argument 1 as the file named argument 0 in the application's temporary
    // directory; answers OK with the file's absolute path.
    void writeTemporaryFile(const TSRInvokedUrlCommand& command);
    // Saves as an application would: after argument 2 milliseconds on a background thread,
    // writes argument 1 as the file named argument 0 in the application's documents folder;
    // answers OK with its path.
    void saveDocument(const TSRInvokedUrlCommand& command);
    // Answers OK with the text of the documents folder's file named argument 0, or null.
    void readDocument(const TSRInvokedUrlCommand& command);
    // Logs "TSREcho: onAppTerminate", so tests see the hook run.
    void onAppTerminate() override;

private:
    std::mutex m_lock;
    std::vector<Value> m_recorded;
};

} // namespace tsr::e2e
