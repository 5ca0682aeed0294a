// The camera plugin's end-to-end program: the desktop program (which bundles the camera and
// file plugins), the shared test probe and the camera probe.

#include "TSRCameraProbe.h"
#include "TSRTestProbe.h"
#include "core/TSRPluginFactory.h"
#include "host/program/HostProgram.h"

int main(int argc, char** argv)
{
    return tsr::runHostProgram(argc, argv, [](tsr::TSRPluginFactory& factory) {
        factory.registerClass<tsr::e2e::TSRTestProbe>("TSRTestProbe");
        factory.registerClass<tsr::e2e::TSRCameraProbe>("TSRCameraProbe");
    });
}
