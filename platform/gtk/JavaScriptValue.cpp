#include "platform/gtk/JavaScriptValue.h"

#include <memory>

namespace tsr::gtk {

namespace {

struct GFreeDeleter {
    void operator()(char* text) const { g_free(text); }
};

} // namespace

Value valueFromJavaScript(JSCValue* value)
{
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value))
        return Value();
    if (jsc_value_is_string(value)) {
        std::unique_ptr<char, GFreeDeleter> text(jsc_value_to_string(value));
        return text ? Value(std::string(text.get())) : Value();
    }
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

} // namespace tsr::gtk
