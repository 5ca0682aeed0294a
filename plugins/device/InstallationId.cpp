/*
 * Builds identifiers in upper-case UUID form, either by a keyed hash of machine, bundle and user
 * or at random through GLib. Nothing is stored here, so a random one lasts only if the caller
 * keeps it.
 */
#include "plugins/device/InstallationId.h"

#include "base/Owned.h"
#include "base/Text.h"

#include <array>
#include <fmt/format.h>

namespace tsr {

namespace {

using GHmacPtr = std::unique_ptr<GHmac, CFree<g_hmac_unref>>;

// Separates the message's parts so that no two (bundle, user) pairs give the same bytes.
constexpr std::string_view kPurpose = "tessara installation id";

void update(GHmac* hmac, std::string_view part)
{
    g_hmac_update(hmac, reinterpret_cast<const guchar*>(part.data()), static_cast<gssize>(part.size()));
    // The zero byte ends each part. Without it, bundle "a1" with user 2 and bundle "a" with user
    // 12 would both feed "a12" to the hash.
    const guchar separator = 0;
    g_hmac_update(hmac, &separator, 1);
}

} // namespace

std::string InstallationId::derive(std::string_view machineId, std::string_view bundleIdentifier, unsigned userId)
{
    GHmacPtr hmac(g_hmac_new(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(machineId.data()), machineId.size()));
    update(hmac.get(), kPurpose);
    update(hmac.get(), bundleIdentifier);
    update(hmac.get(), std::to_string(userId));
    std::array<guint8, 32> digest {};
    gsize length = digest.size();
    g_hmac_get_digest(hmac.get(), digest.data(), &length);

    // Byte 6 takes the version and byte 8 the variant, the other bits staying as hashed: 0xFF
    // becomes 0x4F and 0xBF.
    digest[6] = static_cast<guint8>((digest[6] & 0x0f) | 0x40);
    digest[8] = static_cast<guint8>((digest[8] & 0x3f) | 0x80);
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text += fmt::format("{:02X}", digest[i]);
    }
    return text;
}

std::string InstallationId::random()
{
    GCharPtr uuid(g_uuid_string_random());
    std::string text(uuid.get());
    for (char& c : text)
        c = static_cast<char>(g_ascii_toupper(c));
    return text;
}

} // namespace tsr
