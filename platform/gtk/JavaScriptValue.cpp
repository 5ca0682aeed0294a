#include "platform/gtk/JavaScriptValue.h"

#include "base/Base64.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

namespace tsr::gtk {

namespace {

struct GFreeDeleter {
    void operator()(char* text) const { g_free(text); }
};

struct ValueUnref {
    void operator()(JSCValue* value) const { g_object_unref(value); }
};
using OwnedValue = std::unique_ptr<JSCValue, ValueUnref>;

Value stringFrom(JSCValue* value)
{
    std::unique_ptr<char, GFreeDeleter> text(jsc_value_to_string(value));
    return text ? Value(std::string(text.get())) : Value();
}

Value bytesFrom(const void* data, std::size_t size)
{
    const auto* begin = static_cast<const std::uint8_t*>(data);
    return Value::binary(Bytes(begin, begin + (data ? size : 0)));
}

Value parseJsonText(const char* json)
{
    Value parsed = Value::parse(json, nullptr, false);
    return parsed.is_discarded() ? Value() : parsed;
}

Value throughJson(JSCValue* value)
{
    std::unique_ptr<char, GFreeDeleter> json(jsc_value_to_json(value, 0));
    if (!json) {
        // Writing failed inside the engine (a cycle, a BigInt); leave no exception behind.
        if (JSCContext* context = jsc_value_get_context(value))
            jsc_context_clear_exception(context);
        return Value();
    }
    return parseJsonText(json.get());
}

// Small helpers written in the page's own language, compiled once per context and kept on
// it: asking the engine one question costs less than walking a value through the API.
constexpr const char* kHelpersSource = R"JS(({
  // Indexes of the command's arguments that are array-buffer objects with Base64 text, or null.
  bufferArguments: function (m) {
    var found = null;
    if (Array.isArray(m) && Array.isArray(m[3])) {
      for (var i = 0; i < m[3].length; i++) {
        var a = m[3][i];
        if (a !== null && typeof a === 'object' && !Array.isArray(a) && a.TSRType === 'ArrayBuffer' && typeof a.data === 'string')
          (found = found || []).push(i);
      }
    }
    return found;
  },
  // The command as JSON text, with null in place of the arguments at those indexes.
  jsonWithout: function (m, skip) {
    var copy = m.slice();
    copy[3] = m[3].map(function (a, i) { return skip.indexOf(i) >= 0 ? null : a; });
    return JSON.stringify(copy);
  },
  length: function (s) { return s.length; },
  piece: function (s, a, b) { return s.substring(a, b); }
}))JS";

constexpr const char* kHelpersKey = "tsr-message-helpers";

JSCValue* helpers(JSCContext* context)
{
    if (auto* cached = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(context), kHelpersKey)))
        return cached;
    JSCValue* created = jsc_context_evaluate(context, kHelpersSource, -1);
    if (!created || !jsc_value_is_object(created)) {
        if (created)
            g_object_unref(created);
        jsc_context_clear_exception(context);
        return nullptr;
    }
    g_object_set_data_full(G_OBJECT(context), kHelpersKey, created, g_object_unref);
    return created;
}

// Strings longer than this are read in pieces of this many characters (a multiple of four,
// so Base64 pieces decode on their own).
constexpr int kPieceCharacters = 1 << 20;

// The bytes of Base64 text, decoded while the text is read from the page piece by piece, so
// neither the whole text nor a copy of it is ever held here. Nothing when the text is not
// strict Base64.
std::optional<Bytes> decodeBase64String(JSCValue* helper, JSCValue* text)
{
    OwnedValue lengthValue(jsc_value_object_invoke_method(helper, "length", JSC_TYPE_VALUE, text, G_TYPE_NONE));
    const std::int64_t length = lengthValue && jsc_value_is_number(lengthValue.get()) ? jsc_value_to_int32(lengthValue.get()) : -1;
    if (length < 0 || length % 4 != 0)
        return std::nullopt;
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(length / 4 * 3));
    for (std::int64_t start = 0; start < length; start += kPieceCharacters) {
        const std::int64_t end = std::min<std::int64_t>(start + kPieceCharacters, length);
        OwnedValue piece(jsc_value_object_invoke_method(helper, "piece", JSC_TYPE_VALUE, text, G_TYPE_INT, static_cast<gint>(start),
            G_TYPE_INT, static_cast<gint>(end), G_TYPE_NONE));
        std::unique_ptr<char, GFreeDeleter> characters(piece ? jsc_value_to_string(piece.get()) : nullptr);
        if (!characters || !base64::appendDecoded(bytes, characters.get(), end == length))
            return std::nullopt;
    }
    return bytes;
}

} // namespace

Value messageFromJavaScript(JSCValue* value)
{
    if (!value || !jsc_value_is_array(value))
        return valueFromJavaScript(value);
    JSCContext* context = jsc_value_get_context(value);
    JSCValue* helper = helpers(context);
    if (!helper)
        return valueFromJavaScript(value);
    OwnedValue found(jsc_value_object_invoke_method(helper, "bufferArguments", JSC_TYPE_VALUE, value, G_TYPE_NONE));
    if (!found || !jsc_value_is_array(found.get())) {
        jsc_context_clear_exception(context);
        return valueFromJavaScript(value);
    }

    // The rest of the command goes through JSON text as usual; the buffers are decoded
    // straight into bytes.
    OwnedValue json(jsc_value_object_invoke_method(helper, "jsonWithout", JSC_TYPE_VALUE, value, JSC_TYPE_VALUE, found.get(), G_TYPE_NONE));
    if (!json || !jsc_value_is_string(json.get())) {
        jsc_context_clear_exception(context);
        return valueFromJavaScript(value);
    }
    std::unique_ptr<char, GFreeDeleter> text(jsc_value_to_string(json.get()));
    Value message = text ? parseJsonText(text.get()) : Value();
    if (!message.is_array() || message.size() < 4 || !message[3].is_array())
        return valueFromJavaScript(value);

    OwnedValue arguments(jsc_value_object_get_property_at_index(value, 3));
    OwnedValue countValue(jsc_value_object_get_property(found.get(), "length"));
    const int count = countValue ? jsc_value_to_int32(countValue.get()) : 0;
    for (int position = 0; position < count; ++position) {
        OwnedValue indexValue(jsc_value_object_get_property_at_index(found.get(), static_cast<guint>(position)));
        const int index = indexValue ? jsc_value_to_int32(indexValue.get()) : -1;
        if (index < 0 || static_cast<std::size_t>(index) >= message[3].size())
            continue;
        OwnedValue argument(jsc_value_object_get_property_at_index(arguments.get(), static_cast<guint>(index)));
        OwnedValue data(argument ? jsc_value_object_get_property(argument.get(), "data") : nullptr);
        std::optional<Bytes> bytes;
        if (data && jsc_value_is_string(data.get()))
            bytes = decodeBase64String(helper, data.get());
        // Text that is not strict Base64 arrives as the page sent it, for the bridge to refuse.
        message[3][static_cast<std::size_t>(index)] = bytes ? Value::binary(std::move(*bytes)) : throughJson(argument.get());
    }
    return message;
}

Value valueFromJavaScript(JSCValue* value)
{
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value))
        return Value();
    if (jsc_value_is_string(value))
        return stringFrom(value);
    if (jsc_value_is_array_buffer(value)) {
        gsize size = 0;
        const void* data = jsc_value_array_buffer_get_data(value, &size);
        return bytesFrom(data, size);
    }
    if (jsc_value_is_typed_array(value)) {
        const void* data = jsc_value_typed_array_get_data(value, nullptr);
        return bytesFrom(data, jsc_value_typed_array_get_size(value));
    }
    return throughJson(value);
}

} // namespace tsr::gtk
