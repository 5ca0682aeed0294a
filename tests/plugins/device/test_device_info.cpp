// The device plugin: what the machine's files say about it, the installation id, and the
// dictionary the page receives.
#include "PluginHarness.h"

#include "base/LogCapture.h"
#include "plugins/device/InstallationId.h"
#include "plugins/device/SystemDeviceFacts.h"
#include "plugins/device/TSRDevice.h"

#include <regex>

using namespace tsr;
using namespace tsr::testing;

namespace {

// A row of the table below: the files to create under an empty root and the facts they must yield.
// All rows run in one test, so the name goes into each failure message to tell them apart.
struct FactsCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    DeviceFacts expected;
};

TEST(SystemDeviceFacts, ReadsFirmwareDeviceTreeOsReleaseAndVirtualisation)
{
    const std::string debian = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n";
    // The two device-tree values are built with explicit lengths because they hold NUL bytes, at
    // which a plain literal would be cut. The compatible list has two entries of 20 characters,
    // each with its NUL, which makes 42 bytes; the manufacturer is the part of the first entry
    // before its comma, "pine64". Edit the text and the length together. A fact that no file
    // supplies is expected as "unknown".
    const FactsCase cases[] = {
        { "laptop with firmware tables",
            { { "sys/class/dmi/id/sys_vendor", "LENOVO\n" }, { "sys/class/dmi/id/product_name", "20HRCTO1WW\n" },
                { "etc/os-release", debian }, { "proc/cpuinfo", "flags\t\t: fpu vme de pse\n" } },
            { "LENOVO", "20HRCTO1WW", "12", false } },
        { "phone: firmware placeholders give way to the device tree",
            { { "sys/class/dmi/id/sys_vendor", "To Be Filled By O.E.M.\n" },
                { "sys/class/dmi/id/product_name", "Default string\n" },
                { "proc/device-tree/compatible", std::string("pine64,pinephone-1.2\0allwinner,sun50i-a64\0", 42) },
                { "proc/device-tree/model", std::string("Pine64 PinePhone (1.2)\0", 23) },
                { "usr/lib/os-release", "ID=postmarketos\nVERSION_ID='v23.06'\n" } },
            { "pine64", "Pine64 PinePhone (1.2)", "v23.06", false } },
        { "rolling release without VERSION_ID: the kernel release",
            { { "etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_CODENAME=trixie\n" },
                { "proc/sys/kernel/osrelease", "6.1.0-13-amd64\n" } },
            { "unknown", "unknown", "6.1.0-13-amd64", false } },
        { "container marker", { { ".dockerenv", "" } }, { "unknown", "unknown", "unknown", true } },
        { "systemd container interface", { { "run/systemd/container", "lxc\n" } }, { "unknown", "unknown", "unknown", true } },
        { "processor's hypervisor flag", { { "proc/cpuinfo", "processor\t: 0\nflags\t\t: fpu vme hypervisor lahf_lm\n" } },
            { "unknown", "unknown", "unknown", true } },
        { "firmware tables naming a hypervisor",
            { { "sys/class/dmi/id/sys_vendor", "QEMU\n" }, { "sys/class/dmi/id/product_name", "Standard PC (Q35 + ICH9, 2009)\n" } },
            { "QEMU", "Standard PC (Q35 + ICH9, 2009)", "unknown", true } },
        { "Hyper-V machine",
            { { "sys/class/dmi/id/sys_vendor", "Microsoft Corporation\n" }, { "sys/class/dmi/id/product_name", "Virtual Machine\n" } },
            { "Microsoft Corporation", "Virtual Machine", "unknown", true } },
        { "Surface laptop is no virtual machine",
            { { "sys/class/dmi/id/sys_vendor", "Microsoft Corporation\n" }, { "sys/class/dmi/id/product_name", "Surface Laptop 4\n" } },
            { "Microsoft Corporation", "Surface Laptop 4", "unknown", false } },
        { "board under a hypervisor", { { "proc/device-tree/hypervisor/compatible", "xen,xen" } },
            { "unknown", "unknown", "unknown", true } },
    };
    for (const auto& c : cases) {
        // A new root for each row keeps one row's files from supplying facts to the next; several
        // rows expect "unknown" just because a file is absent.
        ScratchDirectory root;
        for (const auto& [path, contents] : c.files)
            root.write(path, contents);
        const DeviceFacts facts = SystemDeviceFacts(root.path()).facts();
        EXPECT_EQ(facts.manufacturer, c.expected.manufacturer) << c.name;
        EXPECT_EQ(facts.model, c.expected.model) << c.name;
        EXPECT_EQ(facts.version, c.expected.version) << c.name;
        EXPECT_EQ(facts.isVirtual, c.expected.isVirtual) << c.name;
    }
}

// With no file there is no id. Text that is not an id in etc/machine-id is passed over in favour
// of the D-Bus copy, and once etc/machine-id holds a proper id it comes first, though the D-Bus
// file is still there.
TEST(SystemDeviceFacts, MachineIdMustBeThirtyTwoHexDigits)
{
    ScratchDirectory root;
    EXPECT_FALSE(SystemDeviceFacts(root.path()).machineId());
    root.write("etc/machine-id", "uninitialized\n");
    root.write("var/lib/dbus/machine-id", "0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(SystemDeviceFacts(root.path()).machineId(), "0123456789abcdef0123456789abcdef");
    root.write("etc/machine-id", "fedcba9876543210fedcba9876543210\n");
    EXPECT_EQ(SystemDeviceFacts(root.path()).machineId(), "fedcba9876543210fedcba9876543210");
}

// The id has to be the same for the same three inputs and change when one of them changes. The
// fixed value guards the derivation itself: a different key, separator or field order would give
// existing installations a new id.
TEST(InstallationId, KeyedHashOfMachineBundleAndUserAsUpperCaseUUID)
{
    const std::string machine = "0123456789abcdef0123456789abcdef";
    const std::string id = InstallationId::derive(machine, "org.example.device", 1000);
    // HMAC-SHA256(key: machine id, "tessara installation id\0org.example.device\01000\0"),
    // first 16 bytes with the version 4 and variant bits, computed independently.
    EXPECT_EQ(id, "F596345C-CDB3-4EAC-8445-E8E4FE524DC3");
    EXPECT_EQ(InstallationId::derive(machine, "org.example.device", 1000), id);
    // Each of these three lines changes one input and leaves the other two as they were, so an
    // input dropped from the hash shows up as its own failure.
    EXPECT_NE(InstallationId::derive(machine, "org.example.other", 1000), id);
    EXPECT_NE(InstallationId::derive(machine, "org.example.device", 1001), id);
    EXPECT_NE(InstallationId::derive("fedcba9876543210fedcba9876543210", "org.example.device", 1000), id);

    // The third group must start with 4, the version, and the fourth with 8, 9, A or B, the
    // variant bits. Lower-case digits do not match. Derived and random ids share this form.
    const std::regex uuid("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    EXPECT_TRUE(std::regex_match(id, uuid)) << id;
    const std::string random = InstallationId::random();
    EXPECT_TRUE(std::regex_match(random, uuid)) << random;
    EXPECT_NE(InstallationId::random(), random);
}

// Fixed facts for the plugin tests. The machine id is a public member so that a test can take it
// away before it sends a command.
class FakeFacts final : public DeviceFactsSource {
public:
    DeviceFacts facts() const override { return { "Pine64", "PinePhone", "12", true }; }
    std::optional<std::string> machineId() const override { return machine; }
    std::optional<std::string> machine = "0123456789abcdef0123456789abcdef";
};

class DeviceInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TSRPluginFactory::shared().registerClass<TSRDevice>("TSRDevice");
        // The provider reads the fixture's member when it is called and hands out the same object,
        // so a test's change to it reaches the plugin.
        harness.host->mutablePresenters().provide<DeviceFactsSource>([this](const TSRPresenterContext&) { return facts; });
        harness.map("Device", "TSRDevice");
    }

    // Sends one command and waits for its answer. If none comes, the failure is recorded and an
    // empty answer returned, so the caller's own comparisons fail too instead of reading an empty
    // optional.
    PageAnswer getDeviceInfo()
    {
        auto answer = harness.nextAnswer(harness.post("Device", "getDeviceInfo"));
        EXPECT_TRUE(answer) << "no answer";
        return answer.value_or(PageAnswer {});
    }

    // Declared before the harness and so destroyed after it: the provider registered in the
    // harness refers to this member.
    std::shared_ptr<FakeFacts> facts = std::make_shared<FakeFacts>();
    PluginHarness harness;
};

TEST_F(DeviceInfoTest, AnswersTheSevenPropertiesOnce)
{
    const PageAnswer answer = getDeviceInfo();
    EXPECT_EQ(answer.status, TSRCommandStatus_OK);
    EXPECT_FALSE(answer.keepCallback);
    // The expected id is computed here because it depends on the user who runs the tests.
    const std::string uuid = InstallationId::derive(*facts->machine, "org.example.device", ::getuid());
    // Both sides are compared as parsed values, so the layout of this text does not matter, but an
    // additional or missing property fails.
    EXPECT_EQ(answer.message, Value::parse(R"({"manufacturer":"Pine64","model":"PinePhone","platform":"Linux",
        "version":"12","uuid":")" + uuid + R"(","tessara":"7.1.1","isVirtual":true})"));
    EXPECT_EQ(harness.defaults().stringForKey("TSRUUID"), uuid);
}

TEST_F(DeviceInfoTest, StoredIdentifierIsKeptAndMadeAgainWhenRemoved)
{
    // The stored text is not even a UUID, which shows that a stored value is answered as it is,
    // without a check of its form or a new derivation.
    harness.defaults().setObject("TSRUUID", "STORED-BEFORE");
    EXPECT_EQ(getDeviceInfo().message["uuid"], "STORED-BEFORE");
    EXPECT_EQ(getDeviceInfo().message["uuid"], "STORED-BEFORE");

    // With the stored value gone, the id is derived from the machine again and stored again.
    harness.defaults().removeObject("TSRUUID");
    const std::string derived = getDeviceInfo().message["uuid"];
    EXPECT_EQ(derived, InstallationId::derive(*facts->machine, "org.example.device", ::getuid()));
    EXPECT_EQ(harness.defaults().stringForKey("TSRUUID"), derived);
}

// A random id cannot be computed a second time, so only the stored copy keeps the answers equal.
// Removing that copy gives a different id, where a derived one would have come back the same.
TEST_F(DeviceInfoTest, WithoutAMachineIdARandomIdentifierIsStored)
{
    facts->machine.reset();
    const std::string first = getDeviceInfo().message["uuid"];
    EXPECT_EQ(getDeviceInfo().message["uuid"], first);
    EXPECT_EQ(harness.defaults().stringForKey("TSRUUID"), first);
    harness.defaults().removeObject("TSRUUID");
    EXPECT_NE(getDeviceInfo().message["uuid"], first);
}

} // namespace
