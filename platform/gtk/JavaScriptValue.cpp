#include "platform/gtk/JavaScriptValue.h"

#include "base/Base64.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

namespace tsr::gtk {

namespace {

struct GFreeDeleter {
    void operator()(char* text) const { g_free(text); }
};

struct ValueUnref {
    void operator()(JSCValue* value) const { g_object_unref(value); }
};
using OwnedValue = std::unique_ptr<JSCValue, ValueUnref>;

// A structure deeper than this is read again as a whole by the engine's JSON writer, which
// also finds cycles (the whole value then becomes null, as JSON text would have it).
constexpr int kMaxWalkDepth = 64;

struct TooDeep {};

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

// Numbers as JSON text would carry them: integral values as integers, NaN and the
// infinities as null.
Value numberFrom(JSCValue* value)
{
    const double number = jsc_value_to_double(value);
    if (!std::isfinite(number))
        return Value();
    if (number == std::trunc(number) && std::fabs(number) < 9007199254740992.0)
        return Value(static_cast<std::int64_t>(number));
    return Value(number);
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
    Value parsed = Value::parse(json.get(), nullptr, false);
    return parsed.is_discarded() ? Value() : parsed;
}

bool hasProperty(JSCValue* object, const char* name)
{
    return jsc_value_object_has_property(object, name);
}

Value convert(JSCValue* value, int depth);

Value arrayFrom(JSCValue* array, int depth)
{
    OwnedValue lengthValue(jsc_value_object_get_property(array, "length"));
    const double length = lengthValue ? jsc_value_to_double(lengthValue.get()) : 0;
    Value result = Value::array();
    if (!(length > 0))
        return result;
    const auto count = static_cast<unsigned>(std::min<double>(length, std::numeric_limits<unsigned>::max()));
    result.get_ref<Value::array_t&>().reserve(count);
    for (unsigned index = 0; index < count; ++index) {
        OwnedValue element(jsc_value_object_get_property_at_index(array, index));
        // As in JSON text: holes, undefined and functions become null inside arrays.
        if (!element || jsc_value_is_undefined(element.get()) || jsc_value_is_function(element.get()))
            result.push_back(Value());
        else
            result.push_back(convert(element.get(), depth + 1));
    }
    return result;
}

// The object's own enumerable member names, as JSON text would list them.
OwnedValue ownKeys(JSCValue* object)
{
    JSCContext* context = jsc_value_get_context(object);
    OwnedValue objectConstructor(jsc_context_get_value(context, "Object"));
    if (!objectConstructor || !jsc_value_is_object(objectConstructor.get()))
        return nullptr;
    return OwnedValue(jsc_value_object_invoke_method(objectConstructor.get(), "keys", JSC_TYPE_VALUE, object, G_TYPE_NONE));
}

Value objectFrom(JSCValue* object, int depth)
{
    OwnedValue keys = ownKeys(object);
    if (!keys || !jsc_value_is_array(keys.get()))
        return throughJson(object);
    OwnedValue lengthValue(jsc_value_object_get_property(keys.get(), "length"));
    const auto count = static_cast<unsigned>(lengthValue ? jsc_value_to_int32(lengthValue.get()) : 0);
    Value result = Value::object();
    for (unsigned index = 0; index < count; ++index) {
        OwnedValue key(jsc_value_object_get_property_at_index(keys.get(), index));
        std::unique_ptr<char, GFreeDeleter> name(key ? jsc_value_to_string(key.get()) : nullptr);
        if (!name)
            continue;
        OwnedValue property(jsc_value_object_get_property(object, name.get()));
        // As in JSON text: members that are undefined or functions are left out.
        if (!property || jsc_value_is_undefined(property.get()) || jsc_value_is_function(property.get()))
            continue;
        result[name.get()] = convert(property.get(), depth + 1);
    }
    return result;
}

Value convert(JSCValue* value, int depth)
{
    if (jsc_value_is_undefined(value) || jsc_value_is_null(value))
        return Value();
    if (jsc_value_is_string(value))
        return stringFrom(value);
    if (jsc_value_is_boolean(value))
        return Value(jsc_value_to_boolean(value) != FALSE);
    if (jsc_value_is_number(value))
        return numberFrom(value);
    if (jsc_value_is_array_buffer(value)) {
        gsize size = 0;
        const void* data = jsc_value_array_buffer_get_data(value, &size);
        return bytesFrom(data, size);
    }
    if (jsc_value_is_typed_array(value)) {
        gsize size = 0;
        const void* data = jsc_value_typed_array_get_data(value, nullptr);
        size = jsc_value_typed_array_get_size(value);
        return bytesFrom(data, size);
    }
    // Objects with their own JSON form (dates and the like), values of kinds walked here
    // only as plain data, and very deep structures go through the engine's JSON writer.
    if (depth >= kMaxWalkDepth)
        throw TooDeep {};
    if (!jsc_value_is_object(value) || jsc_value_is_function(value) || hasProperty(value, "toJSON"))
        return throughJson(value);
    if (jsc_value_is_array(value))
        return arrayFrom(value, depth);
    return objectFrom(value, depth);
}

// Strings longer than this are read in pieces of this many characters (a multiple of four,
// so Base64 pieces decode on their own).
constexpr int kPieceCharacters = 1 << 20;

// The bytes of an array-buffer object's Base64 text, decoded while the text is read from
// the page piece by piece, so neither the whole text nor a copy of it is ever held here.
// Nothing when the text is not strict Base64.
std::optional<Bytes> decodeBase64String(JSCValue* text)
{
    JSCContext* context = jsc_value_get_context(text);
    OwnedValue pieceOf(jsc_context_evaluate(context, "(function (s, a, b) { return a < 0 ? s.length : s.substring(a, b); })", -1));
    if (!pieceOf || !jsc_value_is_function(pieceOf.get())) {
        jsc_context_clear_exception(context);
        return std::nullopt;
    }
    OwnedValue lengthValue(jsc_value_function_call(pieceOf.get(), JSC_TYPE_VALUE, text, G_TYPE_INT, -1, G_TYPE_INT, 0, G_TYPE_NONE));
    const std::int64_t length = lengthValue && jsc_value_is_number(lengthValue.get()) ? jsc_value_to_int32(lengthValue.get()) : -1;
    if (length < 0 || length % 4 != 0)
        return std::nullopt;
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(length / 4 * 3));
    for (std::int64_t start = 0; start < length; start += kPieceCharacters) {
        const std::int64_t end = std::min<std::int64_t>(start + kPieceCharacters, length);
        OwnedValue piece(jsc_value_function_call(pieceOf.get(), JSC_TYPE_VALUE, text, G_TYPE_INT, static_cast<gint>(start),
            G_TYPE_INT, static_cast<gint>(end), G_TYPE_NONE));
        std::unique_ptr<char, GFreeDeleter> characters(piece ? jsc_value_to_string(piece.get()) : nullptr);
        if (!characters || !base64::appendDecoded(bytes, characters.get(), end == length))
            return std::nullopt;
    }
    return bytes;
}

// The bridge's array-buffer object, { TSRType: "ArrayBuffer", data: <Base64> }, read as the
// byte buffer it stands for. Nothing when the value is not one or its data is not strict
// Base64 (the object is then read as it is, and the bridge refuses it).
std::optional<Value> arrayBufferObjectFrom(JSCValue* value)
{
    if (!jsc_value_is_object(value) || jsc_value_is_array(value) || jsc_value_is_function(value))
        return std::nullopt;
    OwnedValue type(jsc_value_object_get_property(value, "TSRType"));
    if (!type || !jsc_value_is_string(type.get()))
        return std::nullopt;
    std::unique_ptr<char, GFreeDeleter> typeName(jsc_value_to_string(type.get()));
    if (!typeName || std::string_view(typeName.get()) != "ArrayBuffer")
        return std::nullopt;
    OwnedValue data(jsc_value_object_get_property(value, "data"));
    if (!data || !jsc_value_is_string(data.get()))
        return std::nullopt;
    auto bytes = decodeBase64String(data.get());
    if (!bytes)
        return std::nullopt;
    return Value::binary(std::move(*bytes));
}

} // namespace

Value messageFromJavaScript(JSCValue* value)
{
    if (!value || !jsc_value_is_array(value) || hasProperty(value, "toJSON"))
        return valueFromJavaScript(value);
    // Only the fourth element, the argument list, holds array-buffer objects, and only as
    // its own elements.
    OwnedValue arguments(jsc_value_object_get_property_at_index(value, 3));
    if (!arguments || !jsc_value_is_array(arguments.get()) || hasProperty(arguments.get(), "toJSON"))
        return valueFromJavaScript(value);
    try {
        Value message = Value::array();
        OwnedValue lengthValue(jsc_value_object_get_property(value, "length"));
        const auto length = static_cast<unsigned>(lengthValue ? jsc_value_to_int32(lengthValue.get()) : 0);
        for (unsigned index = 0; index < length; ++index) {
            OwnedValue element(jsc_value_object_get_property_at_index(value, index));
            if (index != 3) {
                const bool empty = !element || jsc_value_is_undefined(element.get()) || jsc_value_is_function(element.get());
                message.push_back(empty ? Value() : convert(element.get(), 1));
                continue;
            }
            Value list = Value::array();
            OwnedValue countValue(jsc_value_object_get_property(arguments.get(), "length"));
            const auto count = static_cast<unsigned>(countValue ? jsc_value_to_int32(countValue.get()) : 0);
            for (unsigned position = 0; position < count; ++position) {
                OwnedValue argument(jsc_value_object_get_property_at_index(arguments.get(), position));
                if (!argument || jsc_value_is_undefined(argument.get()) || jsc_value_is_function(argument.get()))
                    list.push_back(Value());
                else if (auto bytes = arrayBufferObjectFrom(argument.get()))
                    list.push_back(std::move(*bytes));
                else
                    list.push_back(convert(argument.get(), 2));
            }
            message.push_back(std::move(list));
        }
        return message;
    } catch (const TooDeep&) {
        return throughJson(value);
    }
}

Value valueFromJavaScript(JSCValue* value)
{
    if (!value)
        return Value();
    try {
        return convert(value, 0);
    } catch (const TooDeep&) {
        return throughJson(value);
    }
}

} // namespace tsr::gtk
