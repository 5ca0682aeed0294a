#pragma once

#include <webkit2/webkit2.h>

namespace tsr::gtk {

// The web context of the browser sheets: a process pool and website data of their own,
// kept under the application's data folders ($XDG_DATA_HOME/<id>/Library/SafariView and
// $XDG_CACHE_HOME/<id>/SafariView), with cookies stored on disk. Nothing of the
// application (its schemes, its cookies, its scripts) is reachable from it.
class SafariWebContext {
public:
    static WebKitWebContext* shared();
};

} // namespace tsr::gtk
