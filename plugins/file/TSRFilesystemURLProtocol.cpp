/*
 * Serves web view requests for stored files by finding the file system the URL names, reading the
 * whole file in the background and answering on the main thread. Requests that can be refused from
 * the URL alone get their 404 at once, without a background read. The task, the URL and the file
 * system are captured by the background work, so they outlive startLoading.
 */
#include "plugins/file/TSRFilesystemURLProtocol.h"

#include "base/Dispatcher.h"
#include "core/TSRSchemeTask.h"
#include "plugins/file/FilePath.h"
#include "plugins/file/TSRFile.h"


namespace tsr {

namespace {

const std::map<std::string, std::string>& noCacheHeaders()
{
    static const std::map<std::string, std::string> headers = { { "Cache-Control", "no-cache" } };
    return headers;
}

void answerNotFound(TSRSchemeTask& task)
{
    if (task.isStopped())
        return;
    task.didReceiveResponse(404, {}, noCacheHeaders(), std::nullopt);
    task.didFinish();
}

std::string afterScheme(const Url& url)
{
    const std::string& text = url.absoluteString();
    const auto colon = text.find(':');
    return colon == std::string::npos ? text : text.substr(colon + 1);
}

} // namespace

bool TSRFilesystemURLProtocol::canInitWithRequest(const Url& url) { return url.scheme() == scheme(); }

bool TSRFilesystemURLProtocol::requestIsCacheEquivalent(const Url& first, const Url& second)
{
    return afterScheme(first) == afterScheme(second);
}

void TSRFilesystemURLProtocol::startLoading(const std::shared_ptr<TSRSchemeTask>& task)
{
    const TSRFilesystemURL url = TSRFilesystemURL::fileSystemURLWithURL(task->requestURL());
    auto plugin = TSRFile::filePlugin();
    auto fileSystem = plugin ? plugin->filesystemForURL(url) : nullptr;
    // A file system that is not registered, or a path that climbs above its root, has no
    // file to give.
    if (!fileSystem
        || (fileSystem->confinesPaths() && url.fullPath() && filepath::climbsAboveRoot(filepath::stripQuery(*url.fullPath())))) {
        answerNotFound(*task);
        return;
    }
    Dispatcher::shared().dispatchBackground([task, url, fileSystem]() mutable {
        // A negative end asks for the whole file. Whatever error the read gives, the page sees the
        // same 404.
        auto contents = fileSystem->readFileAtURL(url, 0, -1);
        // Taken before the contents are moved from, since the answer is chosen later from this
        // flag alone.
        const bool found = contents.ok();
        auto answer = std::make_shared<TSRFileContents>(found ? std::move(*contents) : TSRFileContents {});
        Dispatcher::shared().dispatchMain([task = std::move(task), answer, found] {
            // The task may have been stopped while the file was being read, so this is checked
            // again just before answering.
            if (task->isStopped())
                return;
            if (!found) {
                answerNotFound(*task);
                return;
            }
            auto headers = noCacheHeaders();
            const std::string type = answer->mimeType.value_or("application/octet-stream");
            headers["Content-Type"] = type;
            // The response has to come first, then the bytes, then the finish; the length
            // announced is that of the bytes actually read.
            task->didReceiveResponse(200, type, headers, answer->data.size());
            task->didReceiveData(answer->data.data(), answer->data.size());
            task->didFinish();
        });
    });
}

} // namespace tsr
