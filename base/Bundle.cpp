/*
 * Reads an application bundle's files: the property list once, when the object is made, and
 * resources and colours from disk at each call. The directory is made absolute and normalized
 * first, because the other paths and the fallback executable name are built from it. Lookups
 * report missing or malformed data as nothing, while the name getters fall back to a default. The
 * process-wide bundle is an atomic pointer that does not own its target; without one, a bundle for
 * the program's own directory is made on first use.
 */
#include "base/Bundle.h"

#include "base/PropertyList.h"

#include <atomic>
#include <cmath>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tsr {

namespace {

std::atomic<Bundle*> g_mainBundle { nullptr };

// An empty file gives an empty string, not nothing: the insertion that copied no characters marks
// buffer as failed, and only stream is tested.
std::optional<std::string> readFile(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::ostringstream buffer;
    buffer << stream.rdbuf();
    if (stream.bad())
        return std::nullopt;
    return std::move(buffer).str();
}

// Symbolic links are not resolved. Without the last step filename() of "/app/" would be empty, and
// executableName() relies on it.
std::filesystem::path normalizedDirectory(std::filesystem::path directory)
{
    std::error_code error;
    auto absolute = std::filesystem::absolute(directory, error);
    if (error)
        absolute = std::move(directory);
    absolute = absolute.lexically_normal();
    // "/app/" and "/app" name the same bundle; keep the form without the separator.
    if (!absolute.has_filename() && absolute.has_parent_path() && absolute != absolute.root_path())
        absolute = absolute.parent_path();
    return absolute;
}

// One colour component as the asset catalog writes it: a fraction "0.500", an 8-bit
// integer "128" or 8-bit hexadecimal "0x80" (or the same as JSON numbers). Alpha is
// written as a fraction; a bare 0 or 1 there is read as a fraction too.
std::optional<double> componentValue(const Value& component, bool isAlpha)
{
    double fraction = 0;
    if (component.is_number_float()) {
        fraction = component.get<double>();
    } else if (component.is_number_integer()) {
        const auto number = component.get<std::int64_t>();
        // An integer 1 is full alpha but only 1/255 of red. Alpha from 2 up counts in 255ths, so
        // 128 gives about 0.502.
        fraction = isAlpha && number <= 1 ? static_cast<double>(number) : static_cast<double>(number) / 255.0;
    } else if (component.is_string()) {
        std::string_view text = component.get_ref<const std::string&>();
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
        if (text.empty())
            return std::nullopt;
        const char* end = text.data() + text.size();
        if (text.starts_with("0x") || text.starts_with("0X")) {
            unsigned number = 0;
            const auto result = std::from_chars(text.data() + 2, end, number, 16);
            // Requiring ptr to reach end rejects trailing text such as "0x8g", which from_chars
            // would otherwise read as 8.
            if (result.ec != std::errc() || result.ptr != end || text.size() == 2)
                return std::nullopt;
            fraction = number / 255.0;
        } else if (text.find_first_of(".eE") != std::string_view::npos) {
            const auto result = std::from_chars(text.data(), end, fraction);
            if (result.ec != std::errc() || result.ptr != end)
                return std::nullopt;
        } else {
            long long number = 0;
            const auto result = std::from_chars(text.data(), end, number);
            if (result.ec != std::errc() || result.ptr != end)
                return std::nullopt;
            fraction = isAlpha && number <= 1 ? static_cast<double>(number) : static_cast<double>(number) / 255.0;
        }
    } else {
        return std::nullopt;
    }
    // clamp() would let NaN through, and toByte() has no meaningful result for it.
    if (!std::isfinite(fraction))
        return std::nullopt;
    return std::clamp(fraction, 0.0, 1.0);
}

// fraction must already lie in 0 to 1, or the result would spill into the neighbouring byte of the
// packed colour. Halves round up: 0.5 gives 127.5, then 128.
std::uint32_t toByte(double fraction)
{
    return static_cast<std::uint32_t>(std::lround(fraction * 255.0));
}

} // namespace

Bundle::Bundle(std::filesystem::path directory)
    : m_directory(normalizedDirectory(std::move(directory)))
{
    if (auto text = readFile(m_directory / "Info.plist")) {
        // Only a dictionary replaces the initial empty object, since infoString() looks keys up in
        // it.
        if (auto info = parsePropertyList(*text); info && info->is_object())
            m_info = std::move(*info);
    }
}

Bundle& Bundle::main()
{
    if (auto* bundle = g_mainBundle.load(std::memory_order_acquire))
        return *bundle;
    // Nobody installed one: the directory holding the running program is the bundle.
    static Bundle fallback([] {
        std::error_code error;
        auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        // parent_path() drops the program's file name; if the link can't be read, the current
        // directory is used.
        return error ? std::filesystem::current_path(error) : executable.parent_path();
    }());
    return fallback;
}

// The bundle must outlive its use through main(). The release store pairs with the acquire load
// there, so another thread sees it fully built. Null brings the fallback back.
void Bundle::setMain(Bundle* bundle)
{
    g_mainBundle.store(bundle, std::memory_order_release);
}

std::optional<std::string> Bundle::infoString(const std::string& key) const
{
    const auto found = m_info.find(key);
    if (found == m_info.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::optional<std::filesystem::path> Bundle::pathForResource(const std::string& name, const std::string& type,
    const std::string& directory) const
{
    if (name.empty())
        return std::nullopt;
    std::string file = name;
    if (!type.empty()) {
        file += type.front() == '.' ? type : "." + type;
    }
    auto path = m_directory;
    // Appending an absolute path with /= would replace m_directory, so a leading slash is removed:
    // "/www" in "/app" gives "/app/www".
    if (!directory.empty())
        path /= std::filesystem::path(directory).relative_path();
    path /= std::filesystem::path(file).relative_path();
    path = path.lexically_normal();
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return std::nullopt;
    return path;
}

std::string Bundle::identifier() const
{
    auto identifier = infoString("CFBundleIdentifier");
    return identifier && !identifier->empty() ? *identifier : "org.tessara.app";
}

std::string Bundle::executableName() const
{
    if (auto name = infoString("CFBundleExecutable"); name && !name->empty())
        return *name;
    return m_directory.filename().string();
}

std::string Bundle::displayName() const
{
    // Tried in this order; an empty or non-string entry counts as absent.
    for (const char* key : { "CFBundleDisplayName", "CFBundleName" }) {
        if (auto name = infoString(key); name && !name->empty())
            return *name;
    }
    return executableName();
}

std::optional<std::uint32_t> Bundle::namedColor(const std::string& name) const
{
    if (name.empty() || name.find('/') != std::string::npos)
        return std::nullopt;
    const auto text = readFile(m_directory / "Assets.xcassets" / (name + ".colorset") / "Contents.json");
    if (!text)
        return std::nullopt;
    // With exceptions turned off, malformed JSON comes back as a value that is no object, which
    // the next test catches.
    const Value contents = Value::parse(*text, nullptr, false);
    if (!contents.is_object())
        return std::nullopt;
    const auto colors = contents.find("colors");
    if (colors == contents.end() || !colors->is_array() || colors->empty())
        return std::nullopt;
    // Only the first entry counts; later ones are ignored.
    const Value& entry = colors->front();
    // operator[] on a const value needs the key to exist, so contains() comes first.
    if (!entry.is_object() || !entry.contains("color") || !entry["color"].is_object())
        return std::nullopt;
    const Value& color = entry["color"];
    const auto components = color.find("components");
    if (components == color.end() || !components->is_object())
        return std::nullopt;

    auto component = [&](const char* key, bool isAlpha) -> std::optional<double> {
        const auto found = components->find(key);
        if (found == components->end())
            return std::nullopt;
        return componentValue(*found, isAlpha);
    };
    std::optional<double> red, green, blue;
    // A "red" key selects RGB, and then a missing green or blue makes the whole colour unreadable.
    if (components->contains("red")) {
        red = component("red", false);
        green = component("green", false);
        blue = component("blue", false);
    } else {
        // Grey colours carry a single "white" component.
        red = green = blue = component("white", false);
    }
    if (!red || !green || !blue)
        return std::nullopt;
    std::optional<double> alpha = 1.0;
    // No alpha means opaque, but an alpha that can't be read fails the whole colour.
    if (components->contains("alpha"))
        alpha = component("alpha", true);
    if (!alpha)
        return std::nullopt;
    // Red 1, green 0.5 and blue 0 without alpha pack to 0xFF8000FF.
    return (toByte(*red) << 24) | (toByte(*green) << 16) | (toByte(*blue) << 8) | toByte(*alpha);
}

} // namespace tsr
