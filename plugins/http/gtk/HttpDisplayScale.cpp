/*
 * Queries GDK afresh on each call, caching nothing.
 */
#include "plugins/http/gtk/HttpDisplayScale.h"

#include <gdk/gdk.h>

namespace tsr {

double GdkDisplayScale::displayScale() const
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return 1.0;
    // GDK returns null when no monitor is configured as primary, hence the fallback to monitor 0.
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    return monitor ? static_cast<double>(gdk_monitor_get_scale_factor(monitor)) : 1.0;
}

} // namespace tsr
