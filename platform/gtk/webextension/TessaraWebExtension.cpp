// The web process extension of the bridge. WebKitGTK loads it into every content process of
// the application's web context, where it offers the byte path (core/TSRByteChannel) to the
// page: byte buffers go between the page and the application as memory files passed with
// WebKit's user messages, one copy on each side, instead of as Base64 text inside script
// messages and callback scripts.
//
// Only the main frame of a page that can post to the bridge's script message handler gets
// the offer, as a property of its window that the bridge script (js/tessara.js) claims
// once per document. Subframes, pages of other web views (the in-app browser) and the
// frames' other script worlds never see it. The claiming document asks the application for
// the channel with a fresh random document id and the origin it has; the application
// answers with a token for that document only if the origin is the one the bridge serves.
// Everything here belongs to one document: a new document forgets the last one's token and
// results, a page restored from the back-forward cache asks for a new token, and functions a
// document kept from an earlier one do nothing.

#include "base/MemoryFile.h"
#include "base/Owned.h"
#include "base/RandomToken.h"
#include "core/TSRByteChannel.h"
#include "platform/gtk/ByteChannelProtocol.h"

#include <gio/gunixfdlist.h>
#include <map>
#include <memory>
#include <string>
#include <webkit2/webkit-web-extension.h>

namespace {

using namespace tsr;
namespace protocol = tsr::gtk::bytechannel;

constexpr const char* kPageStateKey = "tessara-byte-channel";

using JsValue = GObjectPtr<JSCValue>;
using GUriPtr = std::unique_ptr<GUri, CFree<g_uri_unref>>;

// A value a callback answers to the script engine, which takes the reference.
JSCValue* handOver(const JsValue& value) { return JSC_VALUE(g_object_ref(value.get())); }

// What one page (a web view's page in this process) holds for its current document.
struct PageState {
    // Counts the main frame's documents; functions made for one stop working in the next.
    std::uint64_t generation = 0;
    bool claimed = false;
    // The origin of the main frame's document, as the bridge's native side writes origins.
    std::string origin;
    std::string documentId;
    std::string token;
    std::map<std::string, MemoryFile> results;
    std::uint64_t resultBytes = 0;

    void forgetDocument()
    {
        documentId.clear();
        token.clear();
        results.clear();
        resultBytes = 0;
    }
};

PageState* stateOf(WebKitWebPage* page)
{
    return page ? static_cast<PageState*>(g_object_get_data(G_OBJECT(page), kPageStateKey)) : nullptr;
}

// The user data of the functions a document gets. The page is held weakly: functions live
// until the script engine collects them, which may be after the page has gone.
struct FunctionData {
    GWeakRef page;
    std::uint64_t generation = 0;
    // The document's own ArrayBuffer constructor, taken before any page script ran.
    JSCValue* arrayBufferConstructor = nullptr;

    static void destroy(gpointer data)
    {
        auto* self = static_cast<FunctionData*>(data);
        g_weak_ref_clear(&self->page);
        if (self->arrayBufferConstructor)
            g_object_unref(self->arrayBufferConstructor);
        delete self;
    }
};

FunctionData* newFunctionData(WebKitWebPage* page, std::uint64_t generation, JSCValue* arrayBufferConstructor)
{
    auto* data = new FunctionData;
    g_weak_ref_init(&data->page, page);
    data->generation = generation;
    data->arrayBufferConstructor = arrayBufferConstructor ? JSC_VALUE(g_object_ref(arrayBufferConstructor)) : nullptr;
    return data;
}

// The page (held while the function runs) and, when the function belongs to the page's
// current document, its state.
struct Current {
    GObjectPtr<WebKitWebPage> page;
    PageState* state = nullptr;
};

Current currentFor(FunctionData* data)
{
    Current current;
    current.page = GObjectPtr<WebKitWebPage>::adopt(WEBKIT_WEB_PAGE(g_weak_ref_get(&data->page)));
    if (!current.page)
        return current;
    PageState* state = stateOf(current.page.get());
    if (state && state->generation == data->generation)
        current.state = state;
    return current;
}

// The frame of every function the extension gives the page: `body` makes the answer from
// the function's data and its current page; no answer, or an exception, answers null.
template <typename Body>
JSCValue* answerForPage(gpointer userData, Body&& body)
{
    JSCContext* context = jsc_context_get_current();
    auto* data = static_cast<FunctionData*>(userData);
    const Current current = currentFor(data);
    JsValue answer;
    try {
        answer = body(context, *data, current);
    } catch (...) {
        answer.reset();
    }
    return answer ? handOver(answer) : jsc_value_new_null(context);
}

// "scheme://host[:port]" in lower case, "file://" for files: how TSRByteChannel::originOf
// writes origins.
std::string originOf(const char* uri)
{
    GUriPtr parsed(uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr);
    if (!parsed)
        return {};
    GCharPtr scheme(g_ascii_strdown(g_uri_get_scheme(parsed.get()), -1));
    std::string origin = std::string(scheme.get()) + "://";
    if (origin == "file://")
        return origin;
    const char* host = g_uri_get_host(parsed.get());
    GCharPtr lowerHost(g_ascii_strdown(host ? host : "", -1));
    origin += lowerHost.get();
    if (g_uri_get_port(parsed.get()) >= 0)
        origin += ":" + std::to_string(g_uri_get_port(parsed.get()));
    return origin;
}

void askForToken(WebKitWebPage* page, PageState& state)
{
    state.forgetDocument();
    state.documentId = randomToken();
    if (state.documentId.empty())
        return;
    webkit_web_page_send_message_to_view(page,
        webkit_user_message_new(protocol::kOpenMessage, g_variant_new("(ss)", state.documentId.c_str(), state.origin.c_str())),
        nullptr, nullptr, nullptr);
}

// channel.send(bytes): hands a Uint8Array's (or ArrayBuffer's) bytes to the application and
// answers the transfer id to put in the command, or null when the channel cannot take them
// (no token yet, too large, no memory file): the bridge script then sends Base64.
JSCValue* channelSend(GPtrArray* arguments, gpointer userData)
{
    return answerForPage(userData, [&](JSCContext* context, FunctionData&, const Current& current) {
        JsValue answer;
        JSCValue* value = arguments && arguments->len > 0 ? JSC_VALUE(g_ptr_array_index(arguments, 0)) : nullptr;
        const void* bytes = nullptr;
        gsize size = 0;
        bool isBytes = false;
        if (value && jsc_value_is_typed_array(value)) {
            bytes = jsc_value_typed_array_get_data(value, nullptr);
            size = jsc_value_typed_array_get_size(value);
            isBytes = true;
        } else if (value && jsc_value_is_array_buffer(value)) {
            bytes = jsc_value_array_buffer_get_data(value, &size);
            isBytes = true;
        }
        if (current.state && !current.state->token.empty() && isBytes && size <= TSRByteChannel::kMaxBytes) {
            auto file = MemoryFile::withBytes(bytes, size);
            const std::string id = file ? randomToken() : std::string();
            if (file && !id.empty()) {
                int fd = file->releaseFd();
                auto descriptors = GObjectPtr<GUnixFDList>::adopt(g_unix_fd_list_new_from_array(&fd, 1));
                webkit_web_page_send_message_to_view(current.page.get(),
                    webkit_user_message_new_with_fd_list(protocol::kUploadMessage,
                        g_variant_new("(sst)", current.state->token.c_str(), id.c_str(), static_cast<guint64>(size)),
                        descriptors.get()),
                    nullptr, nullptr, nullptr);
                answer = JsValue::adopt(jsc_value_new_string(context, id.c_str()));
            }
        }
        return answer;
    });
}

// channel.take(id): the ArrayBuffer of a result the application sent under the id, once;
// null when there is none.
JSCValue* channelTake(GPtrArray* arguments, gpointer userData)
{
    return answerForPage(userData, [&](JSCContext* context, FunctionData& data, const Current& current) {
        JsValue answer;
        JSCValue* value = arguments && arguments->len > 0 ? JSC_VALUE(g_ptr_array_index(arguments, 0)) : nullptr;
        if (current.state && value && jsc_value_is_string(value) && data.arrayBufferConstructor) {
            GCharPtr text(jsc_value_to_string(value));
            auto found = current.state->results.find(text ? text.get() : "");
            if (found != current.state->results.end()) {
                MemoryFile file = std::move(found->second);
                current.state->results.erase(found);
                current.state->resultBytes -= file.size();
                // The buffer is the script engine's own; the file is read straight into it.
                auto buffer = JsValue::adopt(jsc_value_constructor_call(
                    data.arrayBufferConstructor, G_TYPE_DOUBLE, static_cast<double>(file.size()), G_TYPE_NONE));
                gsize size = 0;
                void* destination
                    = buffer && jsc_value_is_array_buffer(buffer.get()) ? jsc_value_array_buffer_get_data(buffer.get(), &size) : nullptr;
                if (size == file.size() && (destination || size == 0) && file.readInto(destination))
                    answer = std::move(buffer);
                // An allocation the script engine refused leaves an exception behind.
                jsc_context_clear_exception(context);
            }
        }
        return answer;
    });
}

// The offer's claim(): the first call of a document answers its channel ({ send, take }) and
// asks the application for the document's token; later calls answer null.
JSCValue* offerClaim(GPtrArray*, gpointer userData)
{
    return answerForPage(userData, [&](JSCContext* context, FunctionData& data, const Current& current) {
        JsValue answer;
        if (current.state && !current.state->claimed) {
            current.state->claimed = true;
            auto channel = JsValue::adopt(jsc_value_new_object(context, nullptr, nullptr));
            auto send = JsValue::adopt(jsc_value_new_function_variadic(context, "send", G_CALLBACK(channelSend),
                newFunctionData(current.page.get(), data.generation, nullptr), FunctionData::destroy, JSC_TYPE_VALUE));
            auto take = JsValue::adopt(jsc_value_new_function_variadic(context, "take", G_CALLBACK(channelTake),
                newFunctionData(current.page.get(), data.generation, data.arrayBufferConstructor), FunctionData::destroy,
                JSC_TYPE_VALUE));
            jsc_value_object_set_property(channel.get(), "send", send.get());
            jsc_value_object_set_property(channel.get(), "take", take.get());
            askForToken(current.page.get(), *current.state);
            answer = std::move(channel);
        }
        return answer;
    });
}

// A page shown again from the back-forward cache is the same document for its scripts, but
// the application dropped its token when another page came: it asks again.
JSCValue* onPageShow(GPtrArray* arguments, gpointer userData)
{
    JSCContext* context = jsc_context_get_current();
    const Current current = currentFor(static_cast<FunctionData*>(userData));
    try {
        JSCValue* event = arguments && arguments->len > 0 ? JSC_VALUE(g_ptr_array_index(arguments, 0)) : nullptr;
        auto persisted = JsValue::adopt(event && jsc_value_is_object(event) ? jsc_value_object_get_property(event, "persisted") : nullptr);
        if (current.state && current.state->claimed && persisted && jsc_value_to_boolean(persisted.get()))
            askForToken(current.page.get(), *current.state);
    } catch (...) {
    }
    jsc_context_clear_exception(context);
    return jsc_value_new_undefined(context);
}

bool hasBridgeHandler(JSCContext* context)
{
    auto webkit = JsValue::adopt(jsc_context_get_value(context, "webkit"));
    auto handlers = JsValue::adopt(webkit && jsc_value_is_object(webkit.get()) ? jsc_value_object_get_property(webkit.get(), "messageHandlers") : nullptr);
    auto handler = JsValue::adopt(handlers && jsc_value_is_object(handlers.get())
            ? jsc_value_object_get_property(handlers.get(), protocol::kBridgeHandlerName)
            : nullptr);
    const bool found = handler && jsc_value_is_object(handler.get());
    jsc_context_clear_exception(context);
    return found;
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer)
{
    if (!webkit_frame_is_main_frame(frame))
        return;
    PageState* state = stateOf(page);
    if (!state)
        return;
    try {
        // A new document: nothing of the last one is kept.
        ++state->generation;
        state->claimed = false;
        state->forgetDocument();
        state->origin = originOf(webkit_frame_get_uri(frame));

        auto context = GObjectPtr<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
        if (!context || !hasBridgeHandler(context.get()))
            return;
        auto arrayBuffer = JsValue::adopt(jsc_context_get_value(context.get(), "ArrayBuffer"));
        auto offer = JsValue::adopt(jsc_value_new_object(context.get(), nullptr, nullptr));
        auto claim = JsValue::adopt(jsc_value_new_function_variadic(context.get(), "claim", G_CALLBACK(offerClaim),
            newFunctionData(page, state->generation, arrayBuffer.get()), FunctionData::destroy, JSC_TYPE_VALUE));
        jsc_value_object_set_property(offer.get(), "claim", claim.get());
        auto global = JsValue::adopt(jsc_context_get_global_object(context.get()));
        // Not enumerable and not writable; the bridge script deletes it once claimed.
        jsc_value_object_define_property_data(global.get(), protocol::kPageOfferName, JSC_VALUE_PROPERTY_CONFIGURABLE, offer.get());
        auto listener = JsValue::adopt(jsc_value_new_function_variadic(context.get(), "pageshow", G_CALLBACK(onPageShow),
            newFunctionData(page, state->generation, nullptr), FunctionData::destroy, JSC_TYPE_VALUE));
        auto added = JsValue::adopt(jsc_value_object_invoke_method(global.get(), "addEventListener", G_TYPE_STRING, "pageshow",
            JSC_TYPE_VALUE, listener.get(), G_TYPE_BOOLEAN, TRUE, G_TYPE_NONE));
        jsc_context_clear_exception(context.get());
    } catch (...) {
    }
}

gboolean onUserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer)
{
    const char* name = webkit_user_message_get_name(message);
    const std::string kind = name ? name : "";
    if (kind != protocol::kTokenMessage && kind != protocol::kResultMessage)
        return FALSE;
    PageState* state = stateOf(page);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    try {
        if (!state || !parameters) {
            return TRUE;
        } else if (kind == protocol::kTokenMessage) {
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)")))
                return TRUE;
            const char* documentId = nullptr;
            const char* token = nullptr;
            g_variant_get(parameters, "(&s&s)", &documentId, &token);
            // A token for a document that has gone, or that asked again since, is not this one's.
            if (!state->documentId.empty() && state->documentId == documentId)
                state->token = token;
        } else {
            GUnixFDList* descriptors = webkit_user_message_get_fd_list(message);
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sst)")) || !descriptors
                || g_unix_fd_list_get_length(descriptors) != 1)
                return TRUE;
            const char* token = nullptr;
            const char* id = nullptr;
            guint64 size = 0;
            g_variant_get(parameters, "(&s&st)", &token, &id, &size);
            // Results sent for an earlier document are dropped; so is what would hold more
            // than one transfer may carry.
            if (state->token.empty() || !sameToken(token, state->token) || state->results.count(id)
                || size > TSRByteChannel::kMaxBytes || state->resultBytes + size > TSRByteChannel::kMaxBytes)
                return TRUE;
            auto file = MemoryFile::adopt(g_unix_fd_list_get(descriptors, 0, nullptr), size);
            if (!file)
                return TRUE;
            state->resultBytes += size;
            state->results.emplace(id, std::move(*file));
        }
    } catch (...) {
    }
    return TRUE;
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer)
{
    g_object_set_data_full(G_OBJECT(page), kPageStateKey, new PageState, [](gpointer data) { delete static_cast<PageState*>(data); });
    g_signal_connect(page, "user-message-received", G_CALLBACK(onUserMessage), nullptr);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension)
{
    g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared), nullptr);
}
