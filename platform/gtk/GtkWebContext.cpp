#include "platform/gtk/GtkWebContext.h"

#include "base/CallbackGuard.h"
#include "base/GObjectPtr.h"
#include "base/Log.h"
#include "base/Owned.h"
#include "base/Value.h"
#include "platform/gtk/GtkPlatformWebView.h"
#include "platform/gtk/GtkWebProcessSandbox.h"
#include "platform/gtk/WebExtensionsDirectory.h"

#include <cstring>
#include <memory>
#include <set>
#include <unistd.h>

namespace tsr::gtk {

namespace {

struct ContextState {
    GtkWebContextSettings settings;
    GObjectPtr<WebKitWebContext> context;
    std::set<std::string> schemes;
    GObjectPtr<WebKitUserContentFilterStore> filterStore;
    std::string filterStoreDirectory;

    // The page rules: loaded from the store or compiled once, then handed to every web view.
    bool rulesRequested = false;
    bool rulesReady = false;
    // A boxed type with its own reference count (not a GObject); kept for the process's life.
    WebKitUserContentFilter* rules = nullptr;
    std::vector<std::function<void(WebKitUserContentFilter*)>> waitingForRules;
};

ContextState& state()
{
    static ContextState instance;
    return instance;
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer)
{
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (auto* owner = GtkPlatformWebView::fromWebView(view)) {
        owner->handleSchemeRequest(request);
        return;
    }
    GErrorPtr error(g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, "no handler for this request"));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void rulesDone(WebKitUserContentFilter* filter)
{
    auto& current = state();
    current.rulesReady = true;
    if (current.rules)
        webkit_user_content_filter_unref(current.rules);
    current.rules = filter ? webkit_user_content_filter_ref(filter) : nullptr;
    auto waiting = std::move(current.waitingForRules);
    for (auto& done : waiting)
        done(current.rules);
}

constexpr const char* kRulesPrefix = "tsr-file-access-";

// Rules are stored under a name made from their text, so a start with the same folders finds
// them compiled, and a change of folders can never pick up rules made for others.
std::string rulesIdentifier(const std::string& rules)
{
    GCharPtr digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, rules.data(), static_cast<gssize>(rules.size())));
    return kRulesPrefix + std::string(digest.get()).substr(0, 32);
}

// Removes the stored rules of other folders (and of earlier versions of the program): a
// store in the application's own cache holds only the rules in use. A shared store (no cache
// folder) is left alone, since other applications' rules live there too.
void forgetOtherRules(const std::string& kept)
{
    if (state().settings.cacheDirectory.empty())
        return;
    webkit_user_content_filter_store_fetch_identifiers(GtkWebContext::contentFilterStore(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GCharPtr kept(static_cast<gchar*>(data));
            gchar** identifiers = webkit_user_content_filter_store_fetch_identifiers_finish(
                WEBKIT_USER_CONTENT_FILTER_STORE(source), result);
            for (gchar** identifier = identifiers; identifier && *identifier; ++identifier) {
                if (g_str_has_prefix(*identifier, kRulesPrefix) && std::strcmp(*identifier, kept.get()) != 0) {
                    webkit_user_content_filter_store_remove(WEBKIT_USER_CONTENT_FILTER_STORE(source), *identifier, nullptr,
                        [](GObject* store, GAsyncResult* removed, gpointer) {
                            webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), removed, nullptr);
                        },
                        nullptr);
                }
            }
            g_strfreev(identifiers);
        },
        g_strdup(kept.c_str()));
}

struct RulesRequest {
    std::string identifier;
    std::string rules;
};

// The rules stored under the identifier are the page rules from now on (the filter, or none
// when they could not be made); the reference to the filter is taken over.
void rulesInUse(WebKitUserContentFilter* filter, const std::string& identifier)
{
    guarded("page content rules", [&] {
        rulesDone(filter);
        forgetOtherRules(identifier);
    });
    if (filter)
        webkit_user_content_filter_unref(filter);
}

void onRulesCompiled(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<RulesRequest> request(static_cast<RulesRequest*>(data));
    GErrorPtr error;
    WebKitUserContentFilter* filter
        = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, outParam(error));
    if (!filter) {
        // Without the rules file pages would read every file the user can; they get none
        // instead (see GtkPlatformWebView).
        logf("ERROR: the rules that keep file pages inside the application's folders did not compile: {}",
            error ? error->message : "unknown error");
    }
    rulesInUse(filter, request->identifier);
}

void onStoredRulesLoaded(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<RulesRequest> request(static_cast<RulesRequest*>(data));
    WebKitUserContentFilter* filter
        = webkit_user_content_filter_store_load_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, nullptr);
    if (!filter) {
        // Not stored yet, or stored by a WebKit whose format differs: compiled now.
        GBytesPtr bytes(g_bytes_new(request->rules.data(), request->rules.size()));
        const std::string identifier = request->identifier;
        webkit_user_content_filter_store_save(WEBKIT_USER_CONTENT_FILTER_STORE(source), identifier.c_str(), bytes.get(),
            nullptr, onRulesCompiled, request.release());
        return;
    }
    rulesInUse(filter, request->identifier);
}

void compilePageRules()
{
    auto& current = state();
    current.rulesRequested = true;
    if (current.settings.readableFolders.empty()) {
        rulesDone(nullptr);
        return;
    }
    auto request = std::make_unique<RulesRequest>();
    request->rules = GtkWebContext::fileAccessRules(current.settings.readableFolders);
    request->identifier = rulesIdentifier(request->rules);
    const std::string identifier = request->identifier;
    webkit_user_content_filter_store_load(
        GtkWebContext::contentFilterStore(), identifier.c_str(), nullptr, onStoredRulesLoaded, request.release());
}

} // namespace

void GtkWebContext::configure(GtkWebContextSettings settings)
{
    auto& current = state();
    if (current.context) {
        logLine("ERROR: the web context is already in use; its settings stay as they are");
        return;
    }
    current.settings = std::move(settings);
    if (current.settings.sandbox)
        GtkWebProcessSandbox::startCheck();
    if (!current.rulesRequested)
        compilePageRules();
}

WebKitWebContext* GtkWebContext::shared()
{
    auto& current = state();
    if (!current.context) {
        const std::string data = current.settings.dataDirectory.string();
        const std::string cache = current.settings.cacheDirectory.string();
        auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
            "base-data-directory", data.empty() ? nullptr : data.c_str(), "base-cache-directory",
            cache.empty() ? nullptr : cache.c_str(), nullptr));
        current.context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
        if (current.settings.sandbox) {
            const auto verdict = GtkWebProcessSandbox::verdict();
            if (verdict.usable) {
                webkit_web_context_set_sandbox_enabled(current.context.get(), TRUE);
                // Read-only, so a page that gets hold of its web process still cannot change
                // the application's files; the file plugin writes them from this process.
                for (const auto& folder : current.settings.readableFolders) {
                    std::error_code error;
                    if (std::filesystem::is_directory(folder, error))
                        webkit_web_context_add_path_to_sandbox(current.context.get(), folder.c_str(), TRUE);
                }
            } else {
                logf("The web process sandbox is off: {}", verdict.reason);
            }
        }
        // The content processes load the bridge's extension, which offers the page the byte
        // path. Without it byte buffers travel as Base64 and everything else works the same.
        // Its folder is mounted (read only) into the content processes' sandbox when that is
        // on; it is the only folder of the program they need.
        if (auto extensions = WebExtensionsDirectory::forThisProgram()) {
            webkit_web_context_set_web_extensions_directory(current.context.get(), extensions->c_str());
            webkit_web_context_add_path_to_sandbox(current.context.get(), extensions->c_str(), TRUE);
        } else {
            logf("The bridge's web process extension ({}) was not found; byte buffers travel as Base64",
                WebExtensionsDirectory::kModuleName);
        }
    }
    return current.context.get();
}

void GtkWebContext::ensureScheme(const std::string& scheme)
{
    auto& current = state();
    if (current.schemes.count(scheme))
        return;
    WebKitWebContext* context = shared();
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), onSchemeRequest, nullptr, nullptr);
    // The application scheme is the page's own origin: it must count as secure so fetch,
    // storage and other secure-context features work, and allow cross-origin requests.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    current.schemes.insert(scheme);
}

WebKitUserContentFilterStore* GtkWebContext::contentFilterStore()
{
    auto& current = state();
    if (!current.filterStore) {
        std::filesystem::path directory;
        if (!current.settings.cacheDirectory.empty())
            directory = current.settings.cacheDirectory / "ContentRules";
        else
            directory = std::filesystem::path(g_get_tmp_dir()) / fmt::format("tsr-content-rules-{}", ::getuid());
        current.filterStoreDirectory = directory.string();
        current.filterStore = GObjectPtr<WebKitUserContentFilterStore>::adopt(
            webkit_user_content_filter_store_new(current.filterStoreDirectory.c_str()));
    }
    return current.filterStore.get();
}

void GtkWebContext::withPageContentRules(std::function<void(WebKitUserContentFilter*)> done)
{
    auto& current = state();
    if (!current.rulesRequested)
        compilePageRules();
    if (current.rulesReady) {
        done(current.rules);
        return;
    }
    current.waitingForRules.push_back(std::move(done));
}

bool GtkWebContext::restrictsFileURLs() { return !state().settings.readableFolders.empty(); }

std::string GtkWebContext::literalPattern(const std::string& text)
{
    std::string pattern;
    pattern.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
        case '.': case '*': case '+': case '?': case '(': case ')': case '[': case ']': case '{': case '}':
        case '|': case '^': case '$': case '\\':
            pattern += '\\';
            break;
        default:
            break;
        }
        pattern += c;
    }
    return pattern;
}

std::string GtkWebContext::fileURLPrefix(const std::filesystem::path& folder)
{
    // The characters a URL parser escapes in a path (spaces, quotes, angle brackets, the
    // hash, question mark, backquote and braces, controls and every byte beyond ASCII),
    // upper-case, as WebKit writes the page's file URLs.
    std::string text = folder.lexically_normal().string();
    if (text.empty() || text.back() != '/')
        text += '/';
    std::string url = "file://";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        const bool escape = c <= 0x20 || c >= 0x7F || c == '"' || c == '#' || c == '<' || c == '>' || c == '?'
            || c == '`' || c == '{' || c == '}';
        if (escape) {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        } else {
            url += static_cast<char>(c);
        }
    }
    return url;
}

std::string GtkWebContext::fileAccessRules(const std::vector<std::filesystem::path>& readableFolders)
{
    Value rules = Value::array();
    rules.push_back(Value { { "trigger", Value { { "url-filter", "^file:" } } }, { "action", Value { { "type", "block" } } } });
    for (const auto& folder : readableFolders) {
        rules.push_back(Value {
            { "trigger",
                Value { { "url-filter", "^" + literalPattern(fileURLPrefix(folder)) }, { "url-filter-is-case-sensitive", true } } },
            { "action", Value { { "type", "ignore-previous-rules" } } } });
    }
    return rules.dump();
}

} // namespace tsr::gtk
