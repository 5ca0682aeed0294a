// The sign-in end-to-end program: the desktop program (which bundles the sign-in plugins),
// the shared test probe and the sign-in window probe.

#include "TSRSignInProbe.h"
#include "TSRTestProbe.h"
#include "core/TSRPluginFactory.h"
#include "host/program/HostProgram.h"

int main(int argc, char** argv)
{
    return tsr::runHostProgram(argc, argv, [](tsr::TSRPluginFactory& factory) {
        factory.registerClass<tsr::e2e::TSRTestProbe>("TSRTestProbe");
        factory.registerClass<tsr::e2e::TSRSignInProbe>("TSRSignInProbe");
    });
}
