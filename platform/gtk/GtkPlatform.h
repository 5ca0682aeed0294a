#pragma once

#include "core/TSRURLOpener.h"
#include "platform/PlatformApplication.h"

#include <memory>

// The desktop's platform on GTK 3 and WebKitGTK. This header names no toolkit type, so the
// entry point can include it.
namespace tsr::gtk {

// A GtkApplication: one instance per identifier (where a session bus is available),
// open-URL requests from second launches, memory warnings, shutdown.
std::unique_ptr<PlatformApplication> createApplication(PlatformApplicationOptions options);

// Opens URLs with the desktop's default handler for their scheme.
std::unique_ptr<TSRURLOpener> createURLOpener();

} // namespace tsr::gtk
