/*
 * Checks how a bundle folder is read: names from Info.plist, files by name, colours from an asset
 * catalogue, and the settable main bundle. Each test builds its folder in a temporary directory
 * and opens a Bundle on it. Broken or missing input must lead to a fallback name or an empty
 * result, so the tables mix good input with bad.
 */
#include "base/Bundle.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

namespace tsr {
namespace {

using testing::TempDirectory;

// The names all differ, so a test can tell which key an accessor has read.
constexpr const char* kInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>org.example.showcase</string>
  <key>CFBundleName</key><string>Showcase</string>
  <key>CFBundleDisplayName</key><string>Show Case</string>
  <key>CFBundleExecutable</key><string>showcase-bin</string>
  <key>CFBundleVersion</key><string>42</string>
</dict></plist>)";

// The components go in as raw JSON, so a case can pass strings, numbers or even an array in their
// place.
std::string colorSet(const std::string& components)
{
    return R"({"colors":[{"idiom":"universal","color":{"color-space":"srgb","components":)" + components
        + R"(}}],"info":{"author":"xcode","version":1}})";
}

TEST(Bundle, ReadsInfoPlist)
{
    TempDirectory directory;
    directory.write("Info.plist", kInfo);
    // Appending an empty name leaves a trailing separator, which bundlePath must not keep.
    Bundle bundle(directory.path() / "");
    EXPECT_EQ(bundle.bundlePath(), directory.path());
    EXPECT_EQ(bundle.identifier(), "org.example.showcase");
    EXPECT_EQ(bundle.executableName(), "showcase-bin");
    EXPECT_EQ(bundle.displayName(), "Show Case");
    EXPECT_EQ(bundle.infoString("CFBundleVersion"), "42");
    EXPECT_FALSE(bundle.infoString("Missing"));
    EXPECT_EQ(bundle.infoDictionary()["CFBundleName"], "Showcase");
}

TEST(Bundle, NameFallbacks)
{
    struct Case {
        const char* name;
        std::string info; // empty: no Info.plist at all
        std::string identifier, executable, display;
    };
    // The folder name is the last resort for the executable, and the display name falls back to
    // CFBundleName and then to the executable: with CFBundleExecutable alone both are exe. A value
    // of the wrong type counts as absent.
    const std::vector<Case> cases = {
        { "no Info.plist", "", "org.tessara.app", "MyApp", "MyApp" },
        { "broken Info.plist", "<plist><dict><key>x</key></plist>", "org.tessara.app", "MyApp", "MyApp" },
        { "not a dictionary", "<plist><array/></plist>", "org.tessara.app", "MyApp", "MyApp" },
        { "bundle name only", "<plist><dict><key>CFBundleName</key><string>Named</string></dict></plist>", "org.tessara.app",
            "MyApp", "Named" },
        { "executable only", "<plist><dict><key>CFBundleExecutable</key><string>exe</string></dict></plist>",
            "org.tessara.app", "exe", "exe" },
        { "wrong types", "<plist><dict><key>CFBundleIdentifier</key><integer>1</integer></dict></plist>",
            "org.tessara.app", "MyApp", "MyApp" },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        TempDirectory directory;
        // Made here because the case without Info.plist writes nothing into the folder.
        std::filesystem::create_directories(directory.path() / "MyApp");
        if (!item.info.empty())
            directory.write("MyApp/Info.plist", item.info);
        Bundle bundle(directory.path() / "MyApp");
        EXPECT_EQ(bundle.identifier(), item.identifier);
        EXPECT_EQ(bundle.executableName(), item.executable);
        EXPECT_EQ(bundle.displayName(), item.display);
        // Must hold even when the plist is broken or is an array, so that lookups by key keep
        // working.
        EXPECT_TRUE(bundle.infoDictionary().is_object());
    }
}

TEST(Bundle, PathForResource)
{
    TempDirectory directory;
    directory.write("config.xml", "<widget/>");
    directory.write("www/index.html", "<html/>");
    directory.write("www/certificates/server.cer", "x");
    directory.write("README", "");
    Bundle bundle(directory.path());

    EXPECT_EQ(bundle.pathForResource("config", "xml"), directory.path() / "config.xml");
    EXPECT_EQ(bundle.pathForResource("config.xml"), directory.path() / "config.xml");
    EXPECT_EQ(bundle.pathForResource("README"), directory.path() / "README");
    EXPECT_EQ(bundle.pathForResource("index", "html", "www"), directory.path() / "www/index.html");
    // The extension may carry its own dot, and the folder may have slashes at both ends, as in the
    // www case below.
    EXPECT_EQ(bundle.pathForResource("server", ".cer", "www/certificates"), directory.path() / "www/certificates/server.cer");
    EXPECT_EQ(bundle.pathForResource("www"), directory.path() / "www");
    EXPECT_EQ(bundle.pathForResource("index.html", "", "/www/"), directory.path() / "www/index.html");

    EXPECT_FALSE(bundle.pathForResource("config", "json"));
    // index.html lies in www, and a subfolder is not searched unless it is named.
    EXPECT_FALSE(bundle.pathForResource("index", "html"));
    EXPECT_FALSE(bundle.pathForResource("missing", "html", "www"));
    EXPECT_FALSE(bundle.pathForResource(""));
}

TEST(Bundle, NamedColourForms)
{
    // Expected values are 0xRRGGBBAA. A colour with a decimal point is a fraction of 255, so 0.500
    // gives 127.5, rounded to 0x80; one without is a value from 0 to 255, so blue 1 gives 0x01.
    // Alpha differs: there 1 means opaque, and so does a missing alpha. White fills all three
    // colour channels.
    const std::vector<std::tuple<const char*, std::string, std::optional<std::uint32_t>>> cases = {
        { "fractions", R"({"red":"1.000","green":"0.500","blue":"0.000","alpha":"1.000"})", 0xFF8000FF },
        { "8-bit integers", R"({"red":"255","green":"128","blue":"1","alpha":"1.000"})", 0xFF8001FF },
        { "hexadecimal", R"({"red":"0xFF","green":"0x80","blue":"0x0a","alpha":"0.500"})", 0xFF800A80 },
        { "mixed forms", R"({"red":"0.2","green":"51","blue":"0x33","alpha":"1"})", 0x333333FF },
        { "JSON numbers", R"({"red":0.5,"green":128,"blue":0,"alpha":0.25})", 0x80800040 },
        { "alpha missing", R"({"red":"0","green":"0","blue":"0"})", 0x000000FF },
        { "alpha zero", R"({"red":"0","green":"0","blue":"0","alpha":"0"})", 0x00000000 },
        { "grey", R"({"white":"0.600","alpha":"1.000"})", 0x999999FF },
        { "out of range is clamped", R"({"red":"1.5","green":"300","blue":"-0.5","alpha":"2.0"})", 0xFFFF00FF },
        { "bad text", R"({"red":"red","green":"0","blue":"0","alpha":"1"})", std::nullopt },
        { "empty hex", R"({"red":"0x","green":"0","blue":"0","alpha":"1"})", std::nullopt },
        { "component missing", R"({"red":"0","green":"0","alpha":"1"})", std::nullopt },
        { "components not an object", R"([1,2,3])", std::nullopt },
    };
    TempDirectory directory;
    // The index names each colour set, and the loop below builds the same name to find it.
    for (std::size_t i = 0; i < cases.size(); ++i)
        directory.write("Assets.xcassets/C" + std::to_string(i) + ".colorset/Contents.json", colorSet(std::get<1>(cases[i])));
    directory.write("Assets.xcassets/Broken.colorset/Contents.json", "{\"colors\":[");
    directory.write("Assets.xcassets/NoColors.colorset/Contents.json", R"({"colors":[]})");
    Bundle bundle(directory.path());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [name, components, expected] = cases[i];
        EXPECT_EQ(bundle.namedColor("C" + std::to_string(i)), expected) << name;
    }
    EXPECT_FALSE(bundle.namedColor("Broken"));
    EXPECT_FALSE(bundle.namedColor("NoColors"));
    EXPECT_FALSE(bundle.namedColor("Missing"));
}

TEST(Bundle, MainIsSettable)
{
    TempDirectory directory;
    Bundle bundle(directory.path());
    Bundle::setMain(&bundle);
    EXPECT_EQ(&Bundle::main(), &bundle);
    // Cleared while bundle still exists, since main hands out the very object it was given.
    Bundle::setMain(nullptr);
    EXPECT_NE(&Bundle::main(), &bundle);
}

} // namespace
} // namespace tsr
