// The badge plugin over a recording badge service: numbers, the kept configuration and the
// permission answers.
#include "../device/PluginHarness.h"

#include "plugins/badge/APPBadge.h"

using namespace tsr;
using namespace tsr::testing;
using namespace std::chrono_literals;

namespace {

class RecordingBadge final : public BadgeService {
public:
    void showCount(long long count) override { shown.push_back(count); }
    void badgesPermitted(std::function<void(bool)> done) override
    {
        // Answered later, as the bus answers.
        Dispatcher::shared().dispatchMain([done = std::move(done), permitted = permitted] { done(permitted); });
    }
    std::vector<long long> shown;
    bool permitted = false;
};

TEST(APPBadgeIntegerValue, ReadsPageValuesAsIntegers)
{
    // Text is read as optional spaces, a sign and digits, stopping at the first other character;
    // no digits means 0. Fractions are cut toward zero, so -2.5 gives -2. An array counts as 0
    // even with a number inside, and text beyond the range gives the largest value instead of
    // wrapping.
    const std::pair<Value, long long> cases[] = {
        { "7", 7 },
        { "  12 apples", 12 },
        { "-3", -3 },
        { "+4", 4 },
        { "seven", 0 },
        { "", 0 },
        { 7, 7 },
        { 7.9, 7 },
        { -2.5, -2 },
        { true, 1 },
        { false, 0 },
        { Value(), 0 },
        { Value::array({ 3 }), 0 },
        { "99999999999999999999", std::numeric_limits<long long>::max() },
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(APPBadge::integerValue(value), expected) << value.dump();
}

class BadgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TSRPluginFactory::shared().registerClass<APPBadge>("APPBadge");
        // Hands out the fixture's own badge, so the test can read what the plugin showed and
        // change the permission while it runs.
        harness.host->mutablePresenters().provide<BadgeService>([this](const TSRPresenterContext&) { return badge; });
        harness.map("Badge", "APPBadge");
    }

    PageAnswer call(const std::string& action, Value arguments = Value::array())
    {
        auto answer = harness.nextAnswer(harness.post("Badge", action, std::move(arguments)));
        EXPECT_TRUE(answer) << "no answer to " << action;
        if (answer) {
            // Holds for every action sent through this helper: success, and a final answer that
            // lets the page drop its callback.
            EXPECT_EQ(answer->status, TSRCommandStatus_OK) << action;
            EXPECT_FALSE(answer->keepCallback) << action;
        }
        return answer.value_or(PageAnswer {});
    }

    std::shared_ptr<RecordingBadge> badge = std::make_shared<RecordingBadge>();
    PluginHarness harness;
};

TEST_F(BadgeTest, SetGetAndClearAnswerNumbersAndShowThem)
{
    EXPECT_EQ(call("get").message, 0.0);
    const PageAnswer set = call("set", Value::array({ "7" }));
    EXPECT_TRUE(set.message.is_number());
    EXPECT_EQ(set.message, 7.0);
    EXPECT_EQ(call("get").message, 7.0);
    EXPECT_EQ(call("set", Value::array({ "no digits" })).message, 0.0);
    EXPECT_EQ(call("set").message, 0.0);
    EXPECT_EQ(call("set", Value::array({ 12 })).message, 12.0);
    EXPECT_EQ(call("clear").message, 0.0);
    EXPECT_EQ(call("clear").message, 0.0);
    EXPECT_EQ(call("get").message, 0.0);
    // One entry for each "set" and "clear", six in all. Reading the number shows nothing, and a
    // second "clear" is shown again although the number was already 0.
    EXPECT_EQ(badge->shown, (std::vector<long long> { 7, 0, 0, 12, 0, 0 }));
}

TEST_F(BadgeTest, NumberSurvivesARestartAndIsShownAgain)
{
    call("set", Value::array({ 5 }));
    // Stored as a number under the plugin's key, which is what the second run starts from.
    EXPECT_EQ(harness.defaults().objectForKey(APPBadge::kNumberKey), Value(5));

    // A new application run: a new host and plugin over the same user defaults.
    harness.host->registry().disposeAll();
    // The old plugins are disposed of before their host is replaced. Services and the plugin
    // mapping belong to a host and must be given again, while the class registration lives in the
    // shared factory and stays.
    harness.host = FakeHost::create(harness.directory().path() / "bundle");
    auto restarted = std::make_shared<RecordingBadge>();
    harness.host->mutablePresenters().provide<BadgeService>([restarted](const TSRPresenterContext&) { return restarted; });
    harness.map("Badge", "APPBadge");
    EXPECT_EQ(call("get").message, 5.0);
    // No "set" was sent in this run, so the 5 can only come from the plugin showing the stored
    // number by itself.
    EXPECT_EQ(restarted->shown, std::vector<long long> { 5 });
}

TEST_F(BadgeTest, SavedConfigurationIsLoadedBack)
{
    // With nothing saved, "load" still succeeds and answers null.
    const PageAnswer fresh = call("load");
    EXPECT_TRUE(fresh.message.is_null());

    const Value configuration = Value::parse(R"({"autoClear":true,"indicator":"badge"})");
    const std::string save = harness.post("Badge", "save", Value::array({ configuration }));
    EXPECT_EQ(call("load").message, configuration);
    // "save" sends no answer. The later "load" has already been answered by now, so a wait of zero
    // is enough to tell.
    EXPECT_TRUE(harness.answersWithin(save, 0ms).empty());
    EXPECT_EQ(harness.defaults().objectForKey(APPBadge::kConfigKey), configuration);
}

TEST_F(BadgeTest, EachLoadReadsTheSaveBeforeIt)
{
    std::vector<std::string> loads;
    // All forty commands are posted before any answer is read. Each load must give the round saved
    // just before it; if loads ran after later saves, early ones could answer 19.
    for (int i = 0; i < 20; ++i) {
        harness.post("Badge", "save", Value::array({ Value { { "round", i } } }));
        loads.push_back(harness.post("Badge", "load"));
    }
    for (int i = 0; i < 20; ++i) {
        auto answer = harness.nextAnswer(loads[static_cast<std::size_t>(i)]);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->message, (Value { { "round", i } }));
    }
}

TEST_F(BadgeTest, CheckAndRequestAnswerWhetherBadgesArePermitted)
{
    badge->permitted = false;
    EXPECT_EQ(call("check").message, false);
    EXPECT_EQ(call("request").message, false);
    // Changed under a running plugin: the next question must ask the service again and not repeat
    // an earlier answer.
    badge->permitted = true;
    EXPECT_EQ(call("check").message, true);
    EXPECT_EQ(call("request").message, true);
}

TEST(BadgeWithoutService, KeepsTheNumberAndIsNotPermitted)
{
    TSRPluginFactory::shared().registerClass<APPBadge>("APPBadge");
    // No badge service is provided here. The number is still kept and answered, and "check"
    // answers false instead of leaving the page waiting.
    PluginHarness harness;
    harness.map("Badge", "APPBadge");
    auto set = harness.nextAnswer(harness.post("Badge", "set", Value::array({ 3 })));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->message, 3.0);
    auto get = harness.nextAnswer(harness.post("Badge", "get"));
    ASSERT_TRUE(get);
    EXPECT_EQ(get->message, 3.0);
    auto check = harness.nextAnswer(harness.post("Badge", "check"));
    ASSERT_TRUE(check);
    EXPECT_EQ(check->message, false);
}

} // namespace
