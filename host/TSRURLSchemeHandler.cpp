#include "host/TSRURLSchemeHandler.h"

#include "base/Bundle.h"
#include "core/TSRHost.h"
#include "core/TSRPlugin.h"
#include "core/TSRPluginRegistry.h"
#include "core/TSRPreferences.h"
#include "core/TSRSchemeTask.h"

#include <array>
#include <fstream>
#include <gio/gio.h>
#include <iterator>

namespace tsr {

namespace {

struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct MappedFileDeleter {
    void operator()(GMappedFile* file) const { g_mapped_file_unref(file); }
};

void removeAll(std::string& text, std::string_view part)
{
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
}

} // namespace

TSRURLSchemeHandler::TSRURLSchemeHandler(std::weak_ptr<TSRHost> host)
    : m_host(std::move(host))
{
}

std::string TSRURLSchemeHandler::getMimeType(const std::string& extension)
{
    if (extension.empty())
        return "text/html";
    // The shared MIME database knows types by file name; guessing from a name alone never
    // reads any file.
    const std::string name = "file." + extension;
    gboolean uncertain = FALSE;
    GCharPtr contentType(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
    if (!contentType || g_content_type_is_unknown(contentType.get()))
        return "application/octet-stream";
    GCharPtr mimeType(g_content_type_get_mime_type(contentType.get()));
    if (!mimeType)
        return "application/octet-stream";
    return mimeType.get();
}

bool TSRURLSchemeHandler::isMediaExtension(const std::string& extension)
{
    static const std::array<std::string_view, 11> media { "m4v", "mov", "mp4", "aac", "ac3", "aiff", "au", "flac",
        "m4a", "mp3", "wav" };
    const std::string lower = toLower(extension);
    for (auto entry : media) {
        if (lower == entry)
            return true;
    }
    return false;
}

std::optional<Bytes> TSRURLSchemeHandler::readFile(const std::filesystem::path& path, bool media) const
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    if (media) {
        // Media files can be large; a mapping lets the kernel page them in instead of
        // reading through a buffer first.
        std::unique_ptr<GMappedFile, MappedFileDeleter> mapped(g_mapped_file_new(path.c_str(), FALSE, nullptr));
        if (mapped) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(g_mapped_file_get_contents(mapped.get()));
            return Bytes(bytes, bytes + g_mapped_file_get_length(mapped.get()));
        }
    }
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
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

    std::filesystem::path filePath = folder;
    if (url.scheme() == host->appScheme()) {
        if (path.rfind(kAbsoluteFilePrefix, 0) == 0) {
            std::string absolute = path;
            removeAll(absolute, kAbsoluteFilePrefix);
            filePath = absolute;
        } else if (path.empty() || url.pathExtension().empty()) {
            filePath = folder / host->startPage();
        } else {
            filePath = folder.string() + path;
        }
    }

    const std::string extension = url.pathExtension();
    const bool media = isMediaExtension(extension);
    auto data = readFile(filePath, media);
    const std::string contentType = getMimeType(extension);
    if (task->isStopped())
        return;
    if (data && media) {
        task->didReceiveResponse(0, contentType, {}, data->size());
    } else {
        task->didReceiveResponse(data ? 200 : 404, contentType,
            { { "Content-Type", contentType }, { "Cache-Control", "no-cache" } },
            data ? std::optional<std::uint64_t>(data->size()) : std::nullopt);
    }
    if (data && !data->empty())
        task->didReceiveData(data->data(), data->size());
    task->didFinish();
}

void TSRURLSchemeHandler::stopURLSchemeTask(const std::shared_ptr<TSRSchemeTask>& task)
{
    if (auto* hook = dynamic_cast<TSRSchemeTaskHook*>(m_schemePlugin.get()))
        hook->stopSchemeTask(task);
}

} // namespace tsr
