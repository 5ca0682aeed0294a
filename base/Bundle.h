#pragma once

#include "base/Value.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tsr {

// An application bundle on disk: config.xml, Info.plist, Assets.xcassets and www/.
class Bundle {
public:
    explicit Bundle(std::filesystem::path directory);

    // The running application's bundle (set by the host at start-up).
    static Bundle& main();
    static void setMain(Bundle* bundle);

    const std::filesystem::path& bundlePath() const { return m_directory; }
    // Info.plist as a dictionary (empty object when the file is missing or unreadable).
    const Value& infoDictionary() const { return m_info; }
    std::optional<std::string> infoString(const std::string& key) const;

    // Absolute path of an existing resource: directory/name[.type] inside the bundle;
    // nothing when no such file or directory exists.
    std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& type = {},
        const std::string& directory = {}) const;

    // CFBundleIdentifier, or "org.tessara.app" when the bundle names none.
    std::string identifier() const;
    std::string executableName() const;
    std::string displayName() const;

    // A named colour from Assets.xcassets/<name>.colorset/Contents.json, as 0xRRGGBBAA.
    std::optional<std::uint32_t> namedColor(const std::string& name) const;

private:
    std::filesystem::path m_directory;
    Value m_info = Value::object();
};

} // namespace tsr
