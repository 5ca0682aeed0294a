// The desktop program: runs an application bundle in a WebKitGTK window.

#include "host/program/HostProgram.h"

int main(int argc, char** argv) { return tsr::runHostProgram(argc, argv); }
