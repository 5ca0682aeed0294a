/*
 * Registers TSRFile with the plugin factory under that name, and provides a presenter callback
 * that makes a new GTK scheme installer per call.
 */
#include "core/TSRPluginFactory.h"
#include "core/TSRPluginPackage.h"
#include "plugins/file/TSRFile.h"
#include "plugins/file/gtk/FileURLSchemeGtk.h"

namespace tsr {

void registerPluginPackage_file(TSRPluginPackage& package)
{
    package.factory.registerClass<TSRFile>("TSRFile");
    package.presenters.provide<FileURLSchemeInstaller>(
        [](const TSRPresenterContext&) { return std::make_shared<gtk::FileURLSchemeGtk>(); });
}

} // namespace tsr
