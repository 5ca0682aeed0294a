// The template plugin against a fake presenter and the fake host: what a plugin's unit
// tests look like.
#include "base/Dispatcher.h"
#include "core/TSRCommandQueue.h"
#include "core/TSRPluginFactory.h"
#include "core/TSRPluginRegistry.h"
#include "plugins/template/TSRTemplate.h"
#include "platform/testing/FakeHost.h"

#include <gtest/gtest.h>

using namespace tsr;
using namespace tsr::testing;

namespace {

// Records the text even when canShow is false, so a refused text still ends up in shown; the
// return value alone tells the plugin whether it worked.
class FakeTemplatePresenter final : public TemplatePresenter {
public:
    bool show(const std::string& text) override
    {
        shown.push_back(text);
        return canShow;
    }
    std::vector<std::string> shown;
    bool canShow = true;
};

class TemplatePluginTest : public ::testing::Test {
protected:
    // The map's key is the service name in lower case, although call() posts it as "Template". The
    // provider hands out the fixture's own presenter, so a test can change canShow or read shown
    // between two commands.
    void SetUp() override
    {
        Dispatcher::setShared(&dispatcher);
        TSRPluginFactory::shared().registerClass<TSRTemplate>("TSRTemplate");
        host = FakeHost::create();
        host->registry().pluginsMap()["template"] = "TSRTemplate";
        host->mutablePresenters().provide<TemplatePresenter>([this](const TSRPresenterContext&) { return presenter; });
    }
    // The factory and the shared dispatcher outlive a single test, so both are reset here;
    // otherwise the shared pointer would still refer to this fixture's dispatcher after its
    // destruction.
    void TearDown() override
    {
        TSRPluginFactory::shared().unregisterClass("TSRTemplate");
        Dispatcher::setShared(nullptr);
    }

    // Posts a command as the page does, runs the main loop until its answer arrives and
    // returns the callback script.
    std::string call(const std::string& action, Value arguments)
    {
        // A script left from an earlier call would end the wait at once and be returned as this
        // command's answer.
        host->engine().clearScripts();
        host->postMessage(Value::array({ "Template1", "Template", action, std::move(arguments) }));
        // Gives up after five seconds. The empty string returned then fails both kinds of check:
        // it equals no expected script, and find() yields npos.
        dispatcher.runUntil([&] { return !host->engine().scripts().empty(); }, std::chrono::seconds(5));
        return host->engine().scripts().empty() ? std::string() : host->engine().scripts().back();
    }

    // Declared first and so destroyed last, after the host and the presenter.
    GLibDispatcher dispatcher;
    std::shared_ptr<FakeTemplatePresenter> presenter = std::make_shared<FakeTemplatePresenter>();
    std::shared_ptr<FakeHost> host;
};

TEST_F(TemplatePluginTest, ShowGoesThroughThePresenterAndAnswersTheText)
{
    // The answer carries the callback id, then the status (1 here, 9 in the errors below), then
    // the message as JSON, which is why the text is in quotes and a word count is not.
    EXPECT_EQ(call("show", Value::array({ "Hello" })), "tessara.require('tessara/exec').nativeCallback('Template1',1,\"Hello\",0, 1)");
    EXPECT_EQ(presenter->shown, std::vector<std::string> { "Hello" });

    // Nothing to show, or nowhere to show it: an error, and nothing is shown.
    EXPECT_NE(call("show", Value::array({ "" })).find("',9,\"show needs a text\""), std::string::npos);
    presenter->canShow = false;
    EXPECT_NE(call("show", Value::array({ "Again" })).find("',9,\"there is nowhere to show the text\""), std::string::npos);
}

TEST_F(TemplatePluginTest, WithoutAPresenterShowAnswersAnError)
{
    // Removed before the first command, so the plugin never meets a presenter. The page gets the
    // same error as when a presenter refuses the text.
    host->mutablePresenters().remove<TemplatePresenter>();
    EXPECT_NE(call("show", Value::array({ "Hello" })).find("',9,\"there is nowhere to show the text\""), std::string::npos);
}

TEST_F(TemplatePluginTest, CountWordsAnswersFromTheBackground)
{
    // Blanks at both ends add no words, and a tab separates like a space, which gives 3. The
    // number 5 is refused, not turned into a text of one word.
    EXPECT_EQ(call("countWords", Value::array({ "  one two\tthree\n" })),
        "tessara.require('tessara/exec').nativeCallback('Template1',1,3,0, 1)");
    EXPECT_NE(call("countWords", Value::array({ 5 })).find("',9,\"countWords needs a text\""), std::string::npos);
}

TEST(TemplateWords, CountsRunsOfNonBlankCharacters)
{
    // A run of blanks is one gap, so "\r\n" between b and c adds no empty word and the fifth text
    // has 4. In the last one the bytes above 0x7F count as part of a word: five bytes, a space and
    // x make 2.
    struct Case {
        const char* text;
        std::size_t words;
    } cases[] = { { "", 0 }, { "   ", 0 }, { "a", 1 }, { " a  b ", 2 }, { "a\nb\r\nc\td", 4 }, { "\xC3\xA9t\xC3\xA9 x", 2 } };
    for (const auto& c : cases)
        EXPECT_EQ(TSRTemplate::wordCount(c.text), c.words) << c.text;
}

} // namespace
