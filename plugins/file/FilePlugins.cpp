/*
 * Installs the GTK handler for the file URL scheme, then makes TSRFile known to the factory.
 */
#include "plugins/file/FilePlugins.h"

#include "core/TSRPluginFactory.h"
#include "plugins/file/TSRFile.h"
#include "plugins/file/gtk/FileURLSchemeGtk.h"

namespace tsr {

void registerFilePlugins(TSRPluginFactory& factory)
{
    gtk::installFileURLScheme();
    factory.registerClass<TSRFile>("TSRFile");
}

} // namespace tsr
