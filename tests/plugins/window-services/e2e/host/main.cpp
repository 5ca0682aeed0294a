// The window services' end-to-end program: the desktop program (which bundles the keyboard,
// status bar and toast plugins), the shared test probe and the window probe.

#include "TSRTestProbe.h"
#include "TSRWindowProbe.h"
#include "core/TSRPluginFactory.h"
#include "host/program/HostProgram.h"

int main(int argc, char** argv)
{
    return tsr::runHostProgram(argc, argv, [](tsr::TSRPluginFactory& factory) {
        factory.registerClass<tsr::e2e::TSRTestProbe>("TSRTestProbe");
        factory.registerClass<tsr::e2e::TSRWindowProbe>("TSRWindowProbe");
    });
}
