#pragma once

#include "plugins/device/DeviceFactsSource.h"

#include <filesystem>

namespace tsr {

// Reads the facts from the files a Linux system keeps them in, below a root folder:
// - manufacturer and model: the firmware tables (sys/class/dmi/id/sys_vendor and
//   product_name, ignoring the placeholders firmware leaves there), else the device tree
//   of boards and phones (the vendor prefix of its first "compatible" entry and its
//   "model"), else "unknown";
// - version: VERSION_ID of etc/os-release (or usr/lib/os-release), else the kernel release
//   (proc/sys/kernel/osrelease);
// - isVirtual: a container (the marker files container engines leave, run/systemd/container)
//   or a virtual machine (the processor's hypervisor flag, a hypervisor node, firmware
//   tables naming a hypervisor);
// - machine id: etc/machine-id, else var/lib/dbus/machine-id.
class SystemDeviceFacts final : public DeviceFactsSource {
public:
    explicit SystemDeviceFacts(std::filesystem::path root = "/");

    DeviceFacts facts() const override;
    std::optional<std::string> machineId() const override;

private:
    std::filesystem::path m_root;
};

} // namespace tsr
