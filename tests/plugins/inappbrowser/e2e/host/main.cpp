// The browser plugins' end-to-end program: the desktop program (which bundles the in-app
// browser and the browser sheet), the shared test probe and the browser probe.

#include "TSRBrowserProbe.h"
#include "TSRTestProbe.h"
#include "core/TSRPluginFactory.h"
#include "host/program/HostProgram.h"

int main(int argc, char** argv)
{
    return tsr::runHostProgram(argc, argv, [](tsr::TSRPluginFactory& factory) {
        factory.registerClass<tsr::e2e::TSRTestProbe>("TSRTestProbe");
        factory.registerClass<tsr::e2e::TSRBrowserProbe>("TSRBrowserProbe");
    });
}
