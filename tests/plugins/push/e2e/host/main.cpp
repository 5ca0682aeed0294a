// The push plugin's end-to-end program: the desktop program (which bundles the push plugin)
// and the shared test probe.

#include "TSRTestProbe.h"
#include "core/TSRPluginFactory.h"
#include "host/program/HostProgram.h"

int main(int argc, char** argv)
{
    return tsr::runHostProgram(argc, argv, [](tsr::TSRPluginFactory& factory) {
        factory.registerClass<tsr::e2e::TSRTestProbe>("TSRTestProbe");
    });
}
