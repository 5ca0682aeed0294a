// The scripts that inject code and styles into the browsed page, run in a real
// JavaScriptCore with a small stand-in for the page's document and message handler.
#include "plugins/inappbrowser/InjectionScripts.h"

#include "base/Value.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

using namespace tsr;
using namespace tsr::inappbrowser;

namespace {

// A JavaScript context whose page records what reaches the "tessara_iab" handler and which
// elements are appended to the body (each appended element "loads" at once).
class PageStandIn {
public:
    // window is the global object itself, so a script that sets window.hacked leaves a trace the
    // tests can ask for afterwards. appendChild copies the element's fields before it calls
    // onload, so the record shows the element as it was when appended. The onload answer arrives
    // within the same evaluation, which lets a test read posted as soon as run returns.
    PageStandIn()
        : m_context(jsc_context_new())
    {
        run(R"(
            var window = globalThis;
            var posted = [];
            var appended = [];
            window.webkit = { messageHandlers: { tessara_iab: { postMessage: function (m) { posted.push(m); } } } };
            var document = {
                createElement: function (tag) { return { tag: tag }; },
                body: { appendChild: function (c) {
                    appended.push({ tag: c.tag, src: c.src, href: c.href, rel: c.rel, type: c.type, innerHTML: c.innerHTML });
                    if (c.onload) c.onload();
                } }
            };
        )");
    }
    ~PageStandIn() { g_object_unref(m_context); }

    // Runs the script; the exception's text when it throws.
    std::optional<std::string> run(const std::string& script)
    {
        JSCValue* result = jsc_context_evaluate(m_context, script.c_str(), static_cast<gssize>(script.size()));
        g_object_unref(result);
        JSCException* exception = jsc_context_get_exception(m_context);
        if (!exception)
            return std::nullopt;
        // The message belongs to the exception, so it is copied before the context lets the
        // exception go. Without the clearing, the next run on this page would find the old
        // exception and report a good script as failing.
        std::string text = jsc_exception_get_message(exception);
        jsc_context_clear_exception(m_context);
        return text;
    }
    Value json(const std::string& expression)
    {
        // The expression must have a JSON form. JSON.stringify drops object fields that are
        // undefined, so an appended style element comes back without a src key.
        const std::string script = "JSON.stringify(" + expression + ")";
        JSCValue* result = jsc_context_evaluate(m_context, script.c_str(), -1);
        // jsc_value_to_string hands over a new string, which has to be released with g_free after
        // parsing.
        char* text = jsc_value_to_string(result);
        Value value = Value::parse(text);
        g_free(text);
        g_object_unref(result);
        return value;
    }

private:
    // Holds the reference taken by jsc_context_new until the destructor gives it back.
    JSCContext* m_context;
};

// Ids and sources that would leave a quoted literal if they were pasted into the script.
const std::vector<std::string> kHostileTexts = {
    "plain",
    "x');window.hacked=1;('",
    "x\");window.hacked=1;(\"",
    "back\\slash\\",
    "line\nbreak and \u2028 separator",
    "%@ and %%@",
    "</script><script>window.hacked=1</script>",
};

TEST(InjectionScripts, TheHandlerDefinitionPostsIdAndDataOnce)
{
    PageStandIn page;
    ASSERT_FALSE(page.run(messageHandlerDefinitionScript()));
    // A second run of the definition must neither throw nor make the later call post twice. The
    // data travels as text: d is the string "[1]", not an array. A false result from run means
    // that nothing was thrown.
    ASSERT_FALSE(page.run(messageHandlerDefinitionScript()));
    ASSERT_FALSE(page.run("_tsrMessageHandler('Id1', '[1]')"));
    EXPECT_EQ(page.json("posted"), Value::parse(R"([{"d":"[1]","id":"Id1"}])"));
}

TEST(InjectionScripts, CodeWithACallbackAnswersItsValueAndIdsStayInsideTheirLiterals)
{
    for (const auto& id : kHostileTexts) {
        for (const auto& text : kHostileTexts) {
            // A fresh page for each of the 49 pairs of id and text, so that neither posted nor
            // window.hacked carries over from the pair before.
            PageStandIn page;
            ASSERT_FALSE(page.run(messageHandlerDefinitionScript()));
            // The source is a string expression whose value is the hostile text itself.
            const std::string source = Value(text).dump() + " + ''";
            // With the text plain the source is "plain" + '', an expression rather than a bare
            // literal. Its value comes back wrapped in an array, so d is the text ["plain"].
            const auto script = injectionScript(InjectionKind::ScriptCode, source, id);
            ASSERT_TRUE(script);
            EXPECT_FALSE(page.run(*script)) << *script;
            const Value posted = page.json("posted");
            ASSERT_EQ(posted.size(), 1u) << *script;
            EXPECT_EQ(posted[0]["id"], id);
            // d is JSON inside a JSON message, hence the second parse before the comparison.
            EXPECT_EQ(Value::parse(posted[0]["d"].get<std::string>()), Value::array({ text }));
            EXPECT_TRUE(page.json("window.hacked === undefined").get<bool>());
        }
    }
}

TEST(InjectionScripts, FilesAndStylesCarryTheirSourceAndAnswerOnLoad)
{
    struct Case {
        // field names the element property that must hold the source: a file's address for script
        // and link, the style text itself for style.
        InjectionKind kind;
        const char* tag;
        const char* field;
    };
    const std::vector<Case> cases = {
        { InjectionKind::ScriptFile, "script", "src" },
        { InjectionKind::StyleCode, "style", "innerHTML" },
        { InjectionKind::StyleFile, "link", "href" },
    };
    for (const auto& entry : cases) {
        for (const auto& text : kHostileTexts) {
            for (const bool withCallback : { true, false }) {
                PageStandIn page;
                ASSERT_FALSE(page.run(messageHandlerDefinitionScript()));
                // The same text serves as source and as callback id, so both places in the script
                // get each difficult text. Without an id the element is still appended, but
                // nothing may be posted.
                const auto script
                    = injectionScript(entry.kind, text, withCallback ? std::optional<std::string>(text) : std::nullopt);
                ASSERT_TRUE(script);
                EXPECT_FALSE(page.run(*script)) << *script;
                const Value appended = page.json("appended");
                ASSERT_EQ(appended.size(), 1u) << *script;
                EXPECT_EQ(appended[0]["tag"], entry.tag);
                EXPECT_EQ(appended[0][entry.field], text);
                if (entry.kind == InjectionKind::StyleFile) {
                    EXPECT_EQ(appended[0]["rel"], "stylesheet");
                    EXPECT_EQ(appended[0]["type"], "text/css");
                }
                const Value posted = page.json("posted");
                if (withCallback) {
                    ASSERT_EQ(posted.size(), 1u);
                    // Comparing the whole object also rules out a d key with a value. The extra
                    // parentheses keep the macro from splitting its argument at the comma inside
                    // the braces.
                    EXPECT_EQ(posted[0], (Value { { "id", text } })) << "an element's answer carries no data";
                } else {
                    EXPECT_TRUE(posted.empty());
                }
                EXPECT_TRUE(page.json("window.hacked === undefined").get<bool>());
            }
        }
    }
}

TEST(InjectionScripts, CodeWithoutACallbackIsTheSourceItselfAndBadTextInjectsNothing)
{
    EXPECT_EQ(injectionScript(InjectionKind::ScriptCode, "document.title", std::nullopt), "document.title");
    // The bytes 0xff and 0xfe cannot occur in UTF-8. Such text gives no script at all, whether it
    // is the source or the id, and also when no callback is asked for.
    const std::string broken = "\xff\xfe";
    EXPECT_FALSE(injectionScript(InjectionKind::ScriptCode, broken, std::string("Id1")));
    EXPECT_FALSE(injectionScript(InjectionKind::StyleFile, broken, std::nullopt));
    EXPECT_FALSE(injectionScript(InjectionKind::ScriptFile, "a.js", broken));
}

} // namespace
