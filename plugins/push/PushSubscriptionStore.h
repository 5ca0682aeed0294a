#pragma once

#include "base/Result.h"
#include "plugins/push/WebPushKeys.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tsr {

// What the push client keeps between runs about its Web Push subscription: the key pair and
// authentication secret, the connection token it registered with the distributor, the
// endpoint it was given and the distributor that gave it.
struct PushSubscriptionRecord {
    std::optional<WebPushKeys> keys;
    std::string token;
    std::string endpoint;
    std::string distributor;
};

// Keeps the subscription record in a file only its user can read: the private key must not
// be readable by other users, and it never goes into the user defaults (which the page can
// reach through plugins) or the log. The directory is made 0700 and the file 0600; each save
// writes a new file with those rights and renames it into place, so a crash leaves the old
// record or the new one, and no moment exists at which the key is readable by others.
class PushSubscriptionStore {
public:
    explicit PushSubscriptionStore(std::filesystem::path file);

    // The file under the application's configuration directory: <config>/push/subscription.json.
    static std::filesystem::path defaultFile(const std::string& applicationIdentifier);

    // The stored record; an empty one when there is none. A damaged record is an error (the
    // client then starts a new subscription).
    Result<PushSubscriptionRecord> load() const;
    Result<void> save(const PushSubscriptionRecord& record) const;

    const std::filesystem::path& file() const { return m_file; }

private:
    std::filesystem::path m_file;
};

} // namespace tsr
