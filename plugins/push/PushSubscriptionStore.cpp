/*
 * Turns the subscription record into a small JSON file and back. save builds a JSON object whose
 * binary key values are base64url text, and load decodes them and has WebPushKeys rebuild the key
 * pair. The class holds only the path, so each call works on the file as it finds it. Buffers that
 * held the private key are overwritten after use in both directions, which is why the steps around
 * them come in a fixed order.
 */
#include "plugins/push/PushSubscriptionStore.h"

#include "base/JsonHelpers.h"
#include "base/Log.h"
#include "base/Owned.h"
#include "base/Paths.h"
#include "plugins/push/Base64Url.h"

#include <glib/gstdio.h>
#include <openssl/crypto.h>
#include <sys/stat.h>

namespace tsr {

namespace {

constexpr int kFormatVersion = 1;

// A missing entry and one that is not a string both read as an empty string, so a record without
// some entry still loads.
std::string stringEntry(const Value& record, const char* key)
{
    auto found = record.find(key);
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

PushSubscriptionStore::PushSubscriptionStore(std::filesystem::path file)
    : m_file(std::move(file))
{
}

std::filesystem::path PushSubscriptionStore::defaultFile(const std::string& applicationIdentifier)
{
    return AppPaths::forIdentifier(applicationIdentifier).config / "push" / "subscription.json";
}

Result<PushSubscriptionRecord> PushSubscriptionStore::load() const
{
    struct stat info {};
    // lstat does not follow links, so a symbolic link at this path fails the regular-file check
    // below instead of being read through. When lstat itself fails, the result is the empty record
    // of a first run.
    if (::lstat(m_file.c_str(), &info) != 0)
        return PushSubscriptionRecord {};
    if (!S_ISREG(info.st_mode))
        return Error::withMessage(m_file.string() + " is not a regular file");
    // A record that others can read (copied in by hand, say) is made private again.
    if ((info.st_mode & 077) != 0) {
        logf("Push: {} was readable by other users; made private", m_file.string());
        ::chmod(m_file.c_str(), 0600);
    }
    GCharPtr contents;
    gsize length = 0;
    GErrorPtr error;
    if (!g_file_get_contents(m_file.c_str(), outParam(contents), &length, outParam(error)))
        return Error::withMessage(error ? error->message : "cannot read the subscription record");
    std::string text(contents.get(), length);
    OPENSSL_cleanse(contents.get(), length);
    auto parsed = tsr_JSONObject(text);
    // The text is wiped before the parse result is looked at, so the error return below leaves it
    // overwritten too.
    OPENSSL_cleanse(text.data(), text.size());
    if (!parsed || !parsed->is_object())
        return Error::withMessage("the subscription record is not a JSON object");

    PushSubscriptionRecord record;
    record.token = stringEntry(*parsed, "token");
    record.endpoint = stringEntry(*parsed, "endpoint");
    record.distributor = stringEntry(*parsed, "distributor");
    const std::string privateKey = stringEntry(*parsed, "privateKey");
    const std::string authSecret = stringEntry(*parsed, "authSecret");
    // A record with neither value is valid and leaves keys unset; if just one is present, it still
    // has to pass the decoding and the key check.
    if (!privateKey.empty() || !authSecret.empty()) {
        auto scalar = base64url::decode(privateKey);
        auto secret = base64url::decode(authSecret);
        if (!scalar || !secret)
            return Error::withMessage("the stored keys are not base64url");
        // The pair is rebuilt from the private scalar and the secret alone; the stored publicKey
        // is not consulted.
        auto keys = WebPushKeys::fromPrivateKey(*scalar, *secret);
        OPENSSL_cleanse(scalar->data(), scalar->size());
        if (!keys)
            return Error::withMessage("the stored keys are unusable: " + keys.error().message);
        record.keys = std::move(keys.value());
    }
    return record;
}

Result<void> PushSubscriptionStore::save(const PushSubscriptionRecord& record) const
{
    const auto directory = m_file.parent_path();
    if (g_mkdir_with_parents(directory.c_str(), 0700) != 0)
        return Error::withMessage("cannot create " + directory.string());
    // The directory may have existed with wider rights.
    ::chmod(directory.c_str(), 0700);

    Value stored = Value::object({ { "version", kFormatVersion }, { "token", record.token },
        { "endpoint", record.endpoint }, { "distributor", record.distributor } });
    if (record.keys) {
        Bytes scalar = record.keys->privateKey();
        stored["privateKey"] = base64url::encode(scalar);
        OPENSSL_cleanse(scalar.data(), scalar.size());
        stored["publicKey"] = base64url::encode(record.keys->publicKey());
        stored["authSecret"] = base64url::encode(record.keys->authSecret());
    }
    auto text = writeCompact(stored);
    stored.clear();
    if (!text)
        return Error::withMessage("cannot write the subscription record");
    GErrorPtr error;
    const bool written = g_file_set_contents_full(m_file.c_str(), text->data(), static_cast<gssize>(text->size()),
        G_FILE_SET_CONTENTS_CONSISTENT, 0600, outParam(error));
    // Wiping comes before the check of written, so it happens whether or not the file could be
    // replaced.
    OPENSSL_cleanse(text->data(), text->size());
    if (!written)
        return Error::withMessage(error ? error->message : "cannot write the subscription record");
    return {};
}

} // namespace tsr
