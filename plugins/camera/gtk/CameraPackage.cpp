/*
 * Connects the camera plugin to its desktop implementations: it registers the plugin class and
 * supplies a factory function for each of the four presenter interfaces the plugin works with, so
 * TSRCamera itself needs no GTK, GStreamer or GeoClue types.
 */
#include "base/Bundle.h"
#include "core/TSRPluginFactory.h"
#include "core/TSRPluginPackage.h"
#include "plugins/camera/GeoClueLocationSource.h"
#include "plugins/camera/TSRCamera.h"
#include "plugins/camera/gtk/GstCameraCapture.h"
#include "plugins/camera/gtk/GtkLibraryPicker.h"
#include "plugins/camera/gtk/GtkPermissionAlert.h"

namespace tsr {

// The registered name matches what TSRCamera::className() returns. The window, picker and alert
// are built from the presenter context, the location source from the bundle identifier alone.
void registerPluginPackage_camera(TSRPluginPackage& package)
{
    package.factory.registerClass<TSRCamera>("TSRCamera");
    package.presenters.provide<CameraCapture>(
        [](const TSRPresenterContext& context) { return std::make_shared<gtk::GstCameraCapture>(context); });
    package.presenters.provide<LibraryPicker>(
        [](const TSRPresenterContext& context) { return std::make_shared<gtk::GtkLibraryPicker>(context); });
    package.presenters.provide<PermissionAlert>(
        [](const TSRPresenterContext& context) { return std::make_shared<gtk::GtkPermissionAlert>(context); });
    // GeoClue decides on the desktop id, the bundle identifier (its .desktop file's name).
    package.presenters.provide<LocationSource>(
        [](const TSRPresenterContext&) { return std::make_shared<GeoClueLocationSource>(Bundle::main().identifier()); });
}

} // namespace tsr
