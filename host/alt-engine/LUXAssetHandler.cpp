/*
 * Turns a page URL into a native file path and passes it to the shared file responder. The lookup
 * is static, so LUXMediaServer.cpp uses it too, without a handler object.
 */
#include "host/alt-engine/LUXAssetHandler.h"

#include "base/Log.h"
#include "core/TSRSchemeTask.h"

namespace tsr {

LUXAssetHandler::LUXAssetHandler(std::optional<std::string> basePath, std::string scheme)
    : m_basePath(std::move(basePath))
    , m_scheme(std::move(scheme))
{
}

std::optional<std::string> LUXAssetHandler::filePathFor(
    const std::optional<std::string>& basePath, const Url& url, bool indexFallback)
{
    const std::string path = url.path();
    // Refusal comes first, so it also covers paths that carry the absolute-file prefix.
    if (TSRSchemeFileResponder::isRefusedPath(path))
        return std::nullopt;
    if (auto absolute = TSRSchemeFileResponder::absoluteFilePath(path))
        return absolute;
    std::string file = basePath.value_or("");
    // With base "/srv/www", "/shop/cart" has no extension and gives "/srv/www/index.html", while
    // "/js/app.js" gives "/srv/www/js/app.js".
    if (path.empty() || url.pathExtension().empty()) {
        if (!indexFallback)
            return std::nullopt;
        file += "/index.html";
    } else {
        file += path;
    }
    return file;
}

std::string LUXAssetHandler::filePathForURL(const Url& url) const
{
    // A foreign scheme yields the same empty string as a refused path.
    if (url.scheme() != m_scheme)
        return {};
    return filePathFor(m_basePath, url, true).value_or("");
}

void LUXAssetHandler::startURLSchemeTask(const std::shared_ptr<TSRSchemeTask>& task)
{
    const Url& url = task->requestURL();
    TSRSchemeFileResponder::answer(task, filePathForURL(url), url.pathExtension(), TSRSchemeFileResponder::Ranges::Honoured);
}

void LUXAssetHandler::stopURLSchemeTask(const std::shared_ptr<TSRSchemeTask>& task)
{
    // Every task is answered completely when it starts, so there is nothing left to stop.
    (void)task;
    logLine("stop");
}

} // namespace tsr
