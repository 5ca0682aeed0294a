#pragma once

#include "plugins/file/FileURLSchemeInstaller.h"

namespace tsr::gtk {

// Registers the "tsrfile" scheme with the process's web context, so every web view sends
// those requests to the file plugin's URL protocol.
class FileURLSchemeGtk final : public FileURLSchemeInstaller {
public:
    void install() override;
};

} // namespace tsr::gtk
