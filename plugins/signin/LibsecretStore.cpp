/*
 * Stores, looks up and clears secrets in the desktop's secret service through libsecret's
 * asynchronous calls, keyed by application, provider and client. Each operation allocates a Call
 * holding the completion, a cancellable and a timer, and hands it to libsecret as user data; the
 * answering callback takes it back with finish(). When the timer fires first, it cancels the
 * operation, and the failure arrives through that same callback. Completions run only while the
 * store exists, which each Call checks through a weak reference to m_alive.
 */
#include "plugins/signin/LibsecretStore.h"

#include "base/CallbackGuard.h"
#include "base/Owned.h"
#include "plugins/signin/oidc/SignInError.h"

#include <libsecret/secret.h>
#include <variant>

namespace tsr {

namespace {

const SecretSchema* tokenSchema()
{
    // The attribute names must match those attributesFor() fills in, and the null name ends the
    // list.
    static const SecretSchema schema = {
        LibsecretStore::kSchemaName,
        SECRET_SCHEMA_NONE,
        {
            { "application", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "provider", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "client", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

using HashTablePtr = std::unique_ptr<GHashTable, CFree<g_hash_table_unref>>;

HashTablePtr attributesFor(const SecretStore::Key& key)
{
    // The table frees its keys and values with g_free, so both must be g_strdup copies, even the
    // literal names.
    HashTablePtr attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(attributes.get(), g_strdup("application"), g_strdup(key.application.c_str()));
    g_hash_table_insert(attributes.get(), g_strdup("provider"), g_strdup(key.provider.c_str()));
    g_hash_table_insert(attributes.get(), g_strdup("client"), g_strdup(key.client.c_str()));
    return attributes;
}

} // namespace

// One libsecret call in flight: its cancellable, the timer that cancels it, and the
// completion to run when libsecret answers.
struct LibsecretStore::Call {
    // A template, so that the variant takes on the alternative of the completion passed in. The
    // callback must ask std::get for that same type, or it throws.
    template <typename Completion>
    Call(Completion&& completion, std::weak_ptr<bool> storeAlive)
        : completion(std::forward<Completion>(completion))
        , storeAlive(std::move(storeAlive))
    {
    }

    std::variant<StoreCompletion, LookupCompletion> completion;
    std::weak_ptr<bool> storeAlive;
    GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    GSourcePtr timer;
    // Set by the timer before it cancels, so that failure() can tell a timeout from other errors.
    bool timedOut = false;

    Error failure(GError* error) const
    {
        // Tested first, because a timed-out call ends with a mere cancellation error, which would
        // not tell the user why.
        if (timedOut)
            return oidc::signInError(oidc::SignInErrorCode::SecretStore,
                "The desktop's secret store did not answer in time (it may be locked and waiting for a password).");
        return oidc::signInError(oidc::SignInErrorCode::SecretStore,
            std::string("The desktop's secret store could not be used: ") + (error ? error->message : "unknown error"));
    }

    // Starts the timer; returns the user data to hand to libsecret (taken back in finish()).
    gpointer start(std::chrono::milliseconds timeout)
    {
        timer.reset(g_timeout_source_new(static_cast<guint>(timeout.count())));
        g_source_set_callback(
            timer.get(),
            [](gpointer data) -> gboolean {
                auto* call = static_cast<Call*>(data);
                call->timedOut = true;
                // The Call is not freed here: cancelling makes libsecret complete the operation,
                // and its callback does that.
                g_cancellable_cancel(call->cancellable.get());
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        // The thread's default context is also where libsecret delivers its answer, so the timer
        // and the callback run in turn, not at the same time.
        g_source_attach(timer.get(), g_main_context_get_thread_default());
        return this;
    }

    // Takes ownership back from the raw pointer, so it must run exactly once for each operation.
    // The timer is dropped at once because its callback points at this Call.
    static std::unique_ptr<Call> finish(gpointer data)
    {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        call->timer.reset();
        return call;
    }
};

LibsecretStore::LibsecretStore(std::chrono::milliseconds timeout)
    : m_timeout(timeout)
    , m_alive(std::make_shared<bool>(true))
{
}

// Releasing m_alive expires the weak references of calls in flight. Their callbacks still run and
// free each Call, but skip the completion.
LibsecretStore::~LibsecretStore() = default;

void LibsecretStore::store(const Key& key, const std::string& label, const std::string& secret, StoreCompletion completion)
{
    auto* call = new Call(std::move(completion), m_alive);
    auto attributes = attributesFor(key);
    secret_password_storev(tokenSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
        call->cancellable.get(),
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto call = Call::finish(data);
            GErrorPtr error;
            // The result is collected before the store's existence is tested, so libsecret's
            // operation is finished properly in either case.
            const bool stored = secret_password_store_finish(result, outParam(error));
            guarded("secret store", [&] {
                if (call->storeAlive.expired())
                    return;
                auto& completion = std::get<StoreCompletion>(call->completion);
                completion(stored ? Result<void>() : Result<void>(call->failure(error.get())));
            });
        },
        call->start(m_timeout));
}

void LibsecretStore::lookup(const Key& key, LookupCompletion completion)
{
    auto* call = new Call(std::move(completion), m_alive);
    auto attributes = attributesFor(key);
    secret_password_lookupv(tokenSchema(), attributes.get(), call->cancellable.get(),
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto call = Call::finish(data);
            GErrorPtr error;
            // The secret must be released with libsecret's own function, as it may lie in memory
            // that the ordinary free() does not manage.
            std::unique_ptr<gchar, CFree<secret_password_free>> secret(secret_password_lookup_finish(result, outParam(error)));
            guarded("secret store", [&] {
                if (call->storeAlive.expired())
                    return;
                auto& completion = std::get<LookupCompletion>(call->completion);
                // Finding nothing is not a failure: no error and no secret gives a successful,
                // empty answer. A found secret is copied into a string before its buffer is
                // released.
                if (error)
                    completion(call->failure(error.get()));
                else if (!secret)
                    completion(std::optional<std::string>());
                else
                    completion(std::optional<std::string>(secret.get()));
            });
        },
        call->start(m_timeout));
}

void LibsecretStore::clear(const Key& key, StoreCompletion completion)
{
    auto* call = new Call(std::move(completion), m_alive);
    auto attributes = attributesFor(key);
    secret_password_clearv(tokenSchema(), attributes.get(), call->cancellable.get(),
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto call = Call::finish(data);
            GErrorPtr error;
            // The returned flag is ignored because it is also false when nothing matched. Only the
            // error decides, so clearing an absent secret succeeds.
            secret_password_clear_finish(result, outParam(error));
            guarded("secret store", [&] {
                if (call->storeAlive.expired())
                    return;
                auto& completion = std::get<StoreCompletion>(call->completion);
                completion(error ? Result<void>(call->failure(error.get())) : Result<void>());
            });
        },
        call->start(m_timeout));
}

} // namespace tsr
