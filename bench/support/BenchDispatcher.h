#pragma once

#include "base/Dispatcher.h"

namespace tsr::bench {

// The GLib main-loop dispatcher the benchmarks run plugins on, installed as the shared one
// the first time it is asked for.
inline GLibDispatcher& dispatcher()
{
    static GLibDispatcher instance;
    static bool installed = (Dispatcher::setShared(&instance), true);
    (void)installed;
    return instance;
}

} // namespace tsr::bench
