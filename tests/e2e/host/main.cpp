// The end-to-end test program: the desktop program with the test plugins TSREcho and
// TSRTestProbe added to the shipped ones.

#include "TSREcho.h"
#include "TSRTestProbe.h"
#include "core/TSRPluginFactory.h"
#include "host/program/HostProgram.h"

int main(int argc, char** argv)
{
    return tsr::runHostProgram(argc, argv, [](tsr::TSRPluginFactory& factory) {
        factory.registerClass<tsr::e2e::TSREcho>("TSREcho");
        factory.registerClass<tsr::e2e::TSRTestProbe>("TSRTestProbe");
    });
}
