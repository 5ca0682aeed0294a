// The file plugin's end-to-end program: the desktop program (which bundles the file plugin),
// the shared test probe and a memory probe.

#include "TSRMemoryProbe.h"
#include "TSRTestProbe.h"
#include "core/TSRPluginFactory.h"
#include "host/program/HostProgram.h"

int main(int argc, char** argv)
{
    return tsr::runHostProgram(argc, argv, [](tsr::TSRPluginFactory& factory) {
        factory.registerClass<tsr::e2e::TSRTestProbe>("TSRTestProbe");
        factory.registerClass<tsr::e2e::TSRMemoryProbe>("TSRMemoryProbe");
    });
}
