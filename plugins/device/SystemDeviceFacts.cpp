/*
 * Gathers machine facts from files below m_root, reading them anew on each call. For each text
 * field facts() tries sources in order, firmware tables before the device tree and os-release
 * before the kernel release, and ends at "unknown". The helpers return nothing for a file that
 * cannot be opened or has no usable value, which is what moves a caller on to its next source.
 * machineId() works the same way but also checks the form of the value.
 */
#include "plugins/device/SystemDeviceFacts.h"

#include "base/Text.h"

#include <array>
#include <fstream>
#include <sstream>
#include <string_view>

namespace tsr {

namespace {

namespace fs = std::filesystem;

// Small system files only; nothing here is larger than a few kilobytes, except
// /proc/cpuinfo, which is read up to this limit.
constexpr std::size_t kReadLimit = 1 << 20;

std::optional<std::string> readSmallFile(const fs::path& path)
{
    // The content is read up to the limit instead of by file size, because files under /proc and
    // /sys often report a size unlike their real length. gcount() then gives the true length. An
    // empty file yields an empty string, not nothing.
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::string text(kReadLimit, '\0');
    stream.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(stream.gcount()));
    return text;
}

// The file's first value: up to the first NUL (device-tree strings end with one), trimmed.
std::optional<std::string> readValue(const fs::path& path)
{
    auto text = readSmallFile(path);
    if (!text)
        return std::nullopt;
    std::string_view value(*text);
    // Without a NUL, find gives npos and substr keeps the whole text. In a list such as "a,b",
    // NUL, "c,d" only "a,b" remains.
    value = value.substr(0, value.find('\0'));
    value = trimmed(value, kWhitespace);
    if (value.empty())
        return std::nullopt;
    return std::string(value);
}

bool containsIgnoringCase(std::string_view text, std::string_view part)
{
    return toLower(text).find(toLower(part)) != std::string::npos;
}

// What firmware writes where the maker did not fill the table in.
bool isPlaceholder(const std::string& value)
{
    static constexpr std::array<std::string_view, 10> placeholders { "to be filled by o.e.m.", "system manufacturer",
        "system product name", "default string", "not applicable", "not specified", "o.e.m.", "oem", "none",
        "unknown" };
    // The whole value has to match, ignoring case: "O.E.M." is dropped but "OEM Systems" is kept.
    const std::string lower = toLower(value);
    for (auto placeholder : placeholders) {
        if (lower == placeholder)
            return true;
    }
    return false;
}

// A placeholder counts as no value, so facts() goes on to the device tree instead of showing it.
std::optional<std::string> dmiValue(const fs::path& root, const char* name)
{
    auto value = readValue(root / "sys/class/dmi/id" / name);
    if (!value || isPlaceholder(*value))
        return std::nullopt;
    return value;
}

// "pine64,pinephone-1.2" names its vendor before the comma.
std::optional<std::string> deviceTreeVendor(const fs::path& root)
{
    auto compatible = readValue(root / "proc/device-tree/compatible");
    if (!compatible)
        return std::nullopt;
    // Text without a comma, or with nothing before it, names no vendor.
    const auto comma = compatible->find(',');
    if (comma == std::string::npos || comma == 0)
        return std::nullopt;
    return compatible->substr(0, comma);
}

// One value of an os-release file: KEY=value, the value optionally in single or double
// quotes, with backslash escapes inside double quotes.
std::optional<std::string> osReleaseValue(const std::string& text, std::string_view key)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::string_view entry = trimmed(line, kWhitespace);
        // The length test comes first so that entry[key.size()] exists. For the key VERSION_ID,
        // "VERSION_ID=12" passes, while "VERSION=12" is too short and "VERSION_IDS=12" has no '='
        // in the right place.
        if (entry.size() <= key.size() || entry.substr(0, key.size()) != key || entry[key.size()] != '=')
            continue;
        std::string_view raw = entry.substr(key.size() + 1);
        std::string value;
        // Requiring two characters keeps a lone quote from serving as both the opening and the
        // closing one.
        if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
            const char quote = raw.front();
            raw = raw.substr(1, raw.size() - 2);
            for (std::size_t i = 0; i < raw.size(); ++i) {
                // Inside double quotes a backslash is dropped and the next character kept as it
                // is, so \$ gives $. In single quotes, or as the last character, the backslash
                // stays.
                if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size())
                    ++i;
                value.push_back(raw[i]);
            }
        } else {
            value = std::string(raw);
        }
        // The first line with the key decides, and an empty value counts as none, even if a later
        // line repeats the key.
        if (value.empty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

bool isContainer(const fs::path& root)
{
    std::error_code error;
    // With an error_code, exists() returns false where the path cannot be examined, instead of
    // throwing.
    if (fs::exists(root / ".dockerenv", error) || fs::exists(root / "run/.containerenv", error))
        return true;
    // systemd-nspawn, LXC and others that follow systemd's container interface.
    if (readValue(root / "run/systemd/container"))
        return true;
    // Readable for the owner only; a container's init is started with this variable.
    if (auto environment = readSmallFile(root / "proc/1/environ"))
        return environment->find(std::string_view("container=", 11)) != std::string::npos;
    return false;
}

bool isVirtualMachine(const fs::path& root)
{
    if (auto cpuinfo = readSmallFile(root / "proc/cpuinfo")) {
        std::istringstream lines(*cpuinfo);
        std::string line;
        while (std::getline(lines, line)) {
            // Spaces on both sides limit the match to a whole word, and the one appended to the
            // line lets it match as the last flag too.
            if (line.rfind("flags", 0) == 0 && (line + " ").find(" hypervisor ") != std::string::npos)
                return true;
        }
    }
    std::error_code error;
    if (readValue(root / "sys/hypervisor/type") || fs::exists(root / "proc/device-tree/hypervisor", error))
        return true;
    if (auto compatible = readValue(root / "proc/device-tree/compatible"); compatible && *compatible == "linux,dummy-virt")
        return true;
    // WSL runs its kernel in a Hyper-V machine.
    if (auto release = readValue(root / "proc/sys/kernel/osrelease"); release && containsIgnoringCase(*release, "microsoft"))
        return true;
    static constexpr std::array<std::string_view, 11> hypervisors { "qemu", "kvm", "vmware", "virtualbox", "innotek",
        "xen", "bochs", "parallels", "bhyve", "amazon ec2", "google compute engine" };
    for (const char* name : { "sys_vendor", "product_name", "board_vendor", "bios_vendor" }) {
        auto value = readValue(root / "sys/class/dmi/id" / name);
        if (!value)
            continue;
        // A name may stand anywhere in the value and in any case, so "QEMU Standard PC" matches
        // "qemu".
        for (auto hypervisor : hypervisors) {
            if (containsIgnoringCase(*value, hypervisor))
                return true;
        }
    }
    // This vendor also appears on physical machines, so the product name has to agree before the
    // machine counts as virtual.
    auto vendor = readValue(root / "sys/class/dmi/id/sys_vendor");
    auto product = readValue(root / "sys/class/dmi/id/product_name");
    return vendor && product && containsIgnoringCase(*vendor, "microsoft") && containsIgnoringCase(*product, "virtual machine");
}

} // namespace

SystemDeviceFacts::SystemDeviceFacts(fs::path root)
    : m_root(std::move(root))
{
}

DeviceFacts SystemDeviceFacts::facts() const
{
    DeviceFacts facts;
    auto manufacturer = dmiValue(m_root, "sys_vendor");
    if (!manufacturer)
        manufacturer = deviceTreeVendor(m_root);
    facts.manufacturer = manufacturer.value_or("unknown");
    auto model = dmiValue(m_root, "product_name");
    if (!model)
        model = readValue(m_root / "proc/device-tree/model");
    facts.model = model.value_or("unknown");

    std::optional<std::string> version;
    for (const char* file : { "etc/os-release", "usr/lib/os-release" }) {
        // The first file that opens settles the matter, even when it has no VERSION_ID: the loop
        // ends and the kernel release is used, not the second file.
        if (auto text = readSmallFile(m_root / file)) {
            version = osReleaseValue(*text, "VERSION_ID");
            break;
        }
    }
    if (!version)
        version = readValue(m_root / "proc/sys/kernel/osrelease");
    facts.version = version.value_or("unknown");
    facts.isVirtual = isContainer(m_root) || isVirtualMachine(m_root);
    return facts;
}

std::optional<std::string> SystemDeviceFacts::machineId() const
{
    for (const char* file : { "etc/machine-id", "var/lib/dbus/machine-id" }) {
        auto id = readValue(m_root / file);
        // Surrounding whitespace is already trimmed, so the newline at the end of the file does
        // not count towards the 32. A file holding a word such as "uninitialized" fails here, and
        // the next one is tried.
        if (!id || id->size() != 32)
            continue;
        bool hex = true;
        // Upper-case digits are refused, not converted, so an id that is returned has a single
        // spelling.
        for (char c : *id)
            hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        if (hex)
            return id;
    }
    return std::nullopt;
}

} // namespace tsr
