#include "host/TSRURLSchemeHandler.h"

#include "base/Bundle.h"
#include "core/TSRHost.h"
#include "core/TSRPlugin.h"
#include "core/TSRPluginRegistry.h"
#include "core/TSRSchemeTask.h"
#include "host/TSRSchemeFileResponder.h"

namespace tsr {


TSRURLSchemeHandler::TSRURLSchemeHandler(std::weak_ptr<TSRHost> host)
    : m_host(std::move(host))
{
}

void TSRURLSchemeHandler::startURLSchemeTask(const std::shared_ptr<TSRSchemeTask>& task)
{
    auto host = m_host.lock();
    if (!host)
        return;
    const std::filesystem::path folder
        = host->bundle().pathForResource(host->wwwFolderName()).value_or(host->bundle().bundlePath() / host->wwwFolderName());
    const Url& url = task->requestURL();
    const std::string path = url.path();

    // A plugin may answer the request itself.
    auto plugins = host->registry().pluginObjects();
    for (const auto& entry : plugins) {
        m_schemePlugin = entry.second;
        auto* hook = dynamic_cast<TSRSchemeTaskHook*>(entry.second.get());
        if (hook && hook->overrideSchemeTask(task))
            return;
    }

    // A path with ".." in any spelling names nothing: the folder itself is no file, so the
    // answer is "not found". Links that the web folder itself holds are followed.
    std::filesystem::path filePath = folder;
    if (url.scheme() == host->appScheme() && !TSRSchemeFileResponder::isRefusedPath(path)) {
        if (auto absolute = TSRSchemeFileResponder::absoluteFilePath(path)) {
            filePath = *absolute;
        } else if (path.empty() || url.pathExtension().empty()) {
            filePath = folder / host->startPage();
        } else {
            filePath = folder.string() + path;
        }
    }

    TSRSchemeFileResponder::answer(task, filePath, url.pathExtension(), TSRSchemeFileResponder::Ranges::Ignored);
}

void TSRURLSchemeHandler::stopURLSchemeTask(const std::shared_ptr<TSRSchemeTask>& task)
{
    auto plugin = m_schemePlugin.lock();
    if (auto* hook = dynamic_cast<TSRSchemeTaskHook*>(plugin.get()))
        hook->stopSchemeTask(task);
}

} // namespace tsr
