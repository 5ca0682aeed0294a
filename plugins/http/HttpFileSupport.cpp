#include "plugins/http/HttpFileSupport.h"

#include "core/TSRCommandDelegate.h"

#include <gio/gio.h>

namespace tsr::httpfiles {

std::string mimeTypeForFileName(const std::string& fileName)
{
    gboolean uncertain = FALSE;
    gchar* contentType = g_content_type_guess(fileName.c_str(), nullptr, 0, &uncertain);
    std::string result = "application/octet-stream";
    // Guessing from a name alone always counts as uncertain; the database's answer for the
    // extension is still the registered type.
    (void)uncertain;
    if (contentType) {
        if (gchar* mime = g_content_type_get_mime_type(contentType)) {
            result = mime;
            g_free(mime);
        }
    }
    g_free(contentType);
    return result;
}

std::optional<Value> fileEntryForPath(TSRCommandDelegate& delegate, const std::string& path)
{
    (void)delegate;
    (void)path;
    return std::nullopt;
}

} // namespace tsr::httpfiles
