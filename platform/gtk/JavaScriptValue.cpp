#include "platform/gtk/JavaScriptValue.h"

#include "base/Base64.h"
#include "base/JsonHelpers.h"
#include "base/Owned.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tsr::gtk {

namespace {

using OwnedValue = GObjectPtr<JSCValue>;

OwnedValue own(JSCValue* value) { return OwnedValue::adopt(value); }

Value stringFrom(JSCValue* value)
{
    GCharPtr text(jsc_value_to_string(value));
    return text ? Value(std::string(text.get())) : Value();
}

Value bytesFrom(const void* data, std::size_t size)
{
    const auto* begin = static_cast<const std::uint8_t*>(data);
    return Value::binary(Bytes(begin, begin + (data ? size : 0)));
}

Value throughJson(JSCValue* value)
{
    GCharPtr json(jsc_value_to_json(value, 0));
    if (!json) {
        // Writing failed inside the engine (a cycle, a BigInt); leave no exception behind.
        if (JSCContext* context = jsc_value_get_context(value))
            jsc_context_clear_exception(context);
        return Value();
    }
    // Read as every page input is: bounded in depth, lone surrogates (which the engine's
    // writer escapes) as U+FFFD.
    return readPageJson(json.get()).value_or(Value());
}

// Strings longer than this are read in pieces of this many characters (a multiple of four,
// so Base64 pieces decode on their own).
constexpr int kPieceCharacters = 1 << 20;

// The bytes of Base64 text, decoded while the text is read from the page piece by piece, so
// neither the whole text nor a copy of it is ever held here. Nothing when the text is not
// strict Base64.
std::optional<Bytes> decodeBase64String(JSCValue* text)
{
    JSCContext* context = jsc_value_get_context(text);
    OwnedValue stringConstructor = own(jsc_context_get_value(context, "String"));
    if (!stringConstructor || !jsc_value_is_constructor(stringConstructor.get()))
        return std::nullopt;
    // A String object answers length and substring through the API; the text itself is not
    // copied by wrapping it.
    OwnedValue boxed = own(jsc_value_constructor_call(stringConstructor.get(), JSC_TYPE_VALUE, text, G_TYPE_NONE));
    OwnedValue lengthValue = own(boxed ? jsc_value_object_get_property(boxed.get(), "length") : nullptr);
    const std::int64_t length = lengthValue && jsc_value_is_number(lengthValue.get()) ? jsc_value_to_int32(lengthValue.get()) : -1;
    if (length < 0 || length % 4 != 0) {
        jsc_context_clear_exception(context);
        return std::nullopt;
    }
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(length / 4 * 3));
    for (std::int64_t start = 0; start < length; start += kPieceCharacters) {
        const std::int64_t end = std::min<std::int64_t>(start + kPieceCharacters, length);
        OwnedValue piece = own(jsc_value_object_invoke_method(boxed.get(), "substring", G_TYPE_INT, static_cast<gint>(start), G_TYPE_INT,
            static_cast<gint>(end), G_TYPE_NONE));
        GCharPtr characters(piece ? jsc_value_to_string(piece.get()) : nullptr);
        if (!characters || !base64::appendDecoded(bytes, characters.get(), end == length)) {
            jsc_context_clear_exception(context);
            return std::nullopt;
        }
    }
    return bytes;
}

// The Base64 text of an array-buffer object ({ TSRType: "ArrayBuffer", data: <text> }), or
// nothing for any other value.
OwnedValue arrayBufferText(JSCValue* value)
{
    if (!jsc_value_is_object(value) || jsc_value_is_array(value) || jsc_value_is_function(value))
        return {};
    OwnedValue type = own(jsc_value_object_get_property(value, "TSRType"));
    if (!type || !jsc_value_is_string(type.get()))
        return {};
    GCharPtr typeName(jsc_value_to_string(type.get()));
    if (!typeName || std::string_view(typeName.get()) != "ArrayBuffer")
        return {};
    OwnedValue data = own(jsc_value_object_get_property(value, "data"));
    if (!data || !jsc_value_is_string(data.get()))
        return {};
    return data;
}

} // namespace

Value messageFromJavaScript(JSCValue* value)
{
    if (!value || !jsc_value_is_array(value))
        return valueFromJavaScript(value);
    OwnedValue arguments = own(jsc_value_object_get_property_at_index(value, 3));
    if (!arguments || !jsc_value_is_array(arguments.get()))
        return valueFromJavaScript(value);

    // Most messages carry no buffer: a look at each argument's kind settles that.
    struct Buffer {
        guint index;
        OwnedValue argument;
        OwnedValue text;
    };
    std::vector<Buffer> buffers;
    OwnedValue lengthValue = own(jsc_value_object_get_property(arguments.get(), "length"));
    const int count = lengthValue ? jsc_value_to_int32(lengthValue.get()) : 0;
    for (int index = 0; index < count; ++index) {
        OwnedValue argument = own(jsc_value_object_get_property_at_index(arguments.get(), static_cast<guint>(index)));
        if (!argument)
            continue;
        if (OwnedValue text = arrayBufferText(argument.get()))
            buffers.push_back(Buffer { static_cast<guint>(index), std::move(argument), std::move(text) });
    }
    if (buffers.empty())
        return valueFromJavaScript(value);

    // The rest of the command goes through JSON text as usual, with the buffers taken out
    // for that moment; they are decoded straight into bytes.
    JSCContext* context = jsc_value_get_context(value);
    OwnedValue null = own(jsc_value_new_null(context));
    for (const auto& buffer : buffers)
        jsc_value_object_set_property_at_index(arguments.get(), buffer.index, null.get());
    Value message = valueFromJavaScript(value);
    for (const auto& buffer : buffers)
        jsc_value_object_set_property_at_index(arguments.get(), buffer.index, buffer.argument.get());
    if (!message.is_array() || message.size() < 4 || !message[3].is_array())
        return valueFromJavaScript(value);
    for (const auto& buffer : buffers) {
        if (buffer.index >= message[3].size())
            continue;
        auto bytes = decodeBase64String(buffer.text.get());
        // Text that is not strict Base64 arrives as the page sent it, for the bridge to refuse.
        message[3][buffer.index] = bytes ? Value::binary(std::move(*bytes)) : throughJson(buffer.argument.get());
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
