#pragma once

#include <optional>
#include <string>

namespace tsr {

// What the machine says about itself, for the device plugin.
struct DeviceFacts {
    std::string manufacturer;
    std::string model;
    // The operating system's version.
    std::string version;
    // True in a virtual machine or a container.
    bool isVirtual = false;
};

// Where the device plugin reads the machine's facts and its id. The program reads the
// running system (SystemDeviceFacts on "/"); tests give a folder laid out like one.
class DeviceFactsSource {
public:
    virtual ~DeviceFactsSource() = default;
    virtual DeviceFacts facts() const = 0;
    // The machine id (32 lower-case hexadecimal digits), or nothing when the machine has
    // none that can be read.
    virtual std::optional<std::string> machineId() const = 0;
};

} // namespace tsr
