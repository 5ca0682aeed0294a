/*
 * Checks how bundle identifiers are turned into names GApplication accepts, with a table of
 * conversions and one identifier that is too long.
 */
#include "base/ApplicationId.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace tsr {
namespace {

TEST(ApplicationId, BundleIdentifiersBecomeValidApplicationIds)
{
    struct Case {
        const char* bundleIdentifier;
        const char* applicationId;
    };
    // Bytes that are not allowed turn into underscores one by one, so the two-byte umlaut gives
    // two. An empty element becomes an underscore, one starting with a digit gets one in front,
    // and a name without a dot gets a prefix.
    const Case cases[] = {
        { "org.tessara.showcase", "org.tessara.showcase" },
        { "com.example.my-app", "com.example.my-app" },
        { "com.example.My_App2", "com.example.My_App2" },
        { "com.example.2048", "com.example._2048" },
        { "com.exa mple.app+", "com.exa_mple.app_" },
        { "com..example.", "com._.example._" },
        { "com.exämple.app", "com.ex__mple.app" },
        { "showcase", "org.tessara.showcase" },
        { "", "org.tessara._" },
    };
    for (const auto& c : cases) {
        const std::string id = applicationIdForBundleIdentifier(c.bundleIdentifier);
        EXPECT_EQ(id, c.applicationId) << c.bundleIdentifier;
        // The same rule GApplication and the bus apply to the name the program registers.
        EXPECT_TRUE(g_application_id_is_valid(id.c_str())) << id;
        EXPECT_EQ(desktopFileIdForBundleIdentifier(c.bundleIdentifier), id + ".desktop");
    }
}

TEST(ApplicationId, LongIdentifiersAreCutWithoutATrailingDot)
{
    std::string identifier = "org.example.";
    identifier += std::string(242, 'a');
    // The parts are 12, 242 and 5 bytes, 259 in all. A cut at 255 would end on the dot before
    // tail, so 254 remain.
    identifier += ".tail";
    const std::string id = applicationIdForBundleIdentifier(identifier);
    EXPECT_EQ(id.size(), 254u);
    EXPECT_NE(id.back(), '.');
    EXPECT_TRUE(g_application_id_is_valid(id.c_str()));
}

} // namespace
} // namespace tsr
