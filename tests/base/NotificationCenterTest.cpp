/*
 * Checks how posts reach observers by name and sender, and how long an observer stays registered.
 * addObserver returns a token, and the observer is removed when the last copy of it goes, so each
 * test keeps its tokens in variables. Handlers run inside post, on the posting thread, and may
 * themselves add, remove or post. The expected call lists therefore depend on the order of
 * registration.
 */
#include "base/NotificationCenter.h"

#include <gtest/gtest.h>
#include <thread>

namespace tsr {
namespace {

TEST(NotificationCenter, DeliversToMatchingObserversInOrder)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    // any_cast needs the exact type, which is why the post below wraps its text in std::string; a
    // bare literal would make it throw.
    auto first = center.addObserver("a", [&](const Notification& n) { calls.push_back("first " + std::any_cast<std::string>(n.object)); });
    auto other = center.addObserver("b", [&](const Notification&) { calls.push_back("other"); });
    auto second = center.addObserver("a", [&](const Notification& n) { calls.push_back("second " + n.name); });
    center.post("a", std::string("payload"));
    EXPECT_EQ(calls, (std::vector<std::string> { "first payload", "second a" }));
}

TEST(NotificationCenter, ObserverLivesAsLongAsAnyTokenCopy)
{
    NotificationCenter center;
    int calls = 0;
    auto token = center.addObserver("n", [&](const Notification&) { ++calls; });
    auto copy = token;
    // The copy still holds the registration, so the next post is heard.
    token.reset();
    center.post("n");
    EXPECT_EQ(calls, 1);
    copy = {};
    center.post("n");
    EXPECT_EQ(calls, 1);
    {
        auto scoped = center.addObserver("n", [&](const Notification&) { ++calls; });
    }
    center.post("n");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, SenderFilter)
{
    NotificationCenter center;
    int mine = 0, theirs = 0;
    std::vector<int> everything;
    // Only the addresses of these two matter, as identities of senders.
    int me = 0, them = 0;
    auto a = center.addObserver("n", [&](const Notification&) { ++mine; }, &me);
    auto b = center.addObserver("n", [&](const Notification&) { ++theirs; }, &them);
    // Without a sender filter the observer hears every post, also the one with a null sender,
    // which neither filtered observer gets.
    auto c = center.addObserver("n", [&](const Notification& n) { everything.push_back(n.sender == &me ? 1 : n.sender ? 2 : 0); });
    center.post("n", {}, &me);
    center.post("n", {}, nullptr);
    center.post("n", {}, &them);
    EXPECT_EQ(mine, 1);
    EXPECT_EQ(theirs, 1);
    EXPECT_EQ(everything, (std::vector<int> { 1, 0, 2 }));
}

TEST(NotificationCenter, HandlersMayAddRemoveAndPost)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    // The handlers refer to these tokens, so they are declared first. They also come after the
    // center and so are destroyed before it.
    NotificationCenter::Token later;
    NotificationCenter::Token victim;
    NotificationCenter::Token added;
    auto first = center.addObserver("n", [&](const Notification&) {
        calls.push_back("first");
        // Removing an observer that has not run yet in this post stops it from running.
        victim.reset();
        // Registers once only; without the test the second post would replace the observer.
        if (!added)
            added = center.addObserver("n", [&](const Notification&) { calls.push_back("added"); });
        // Delivered before this call returns, so "inner" is recorded while the outer post is still
        // under way.
        center.post("inner");
    });
    victim = center.addObserver("n", [&](const Notification&) { calls.push_back("victim"); });
    later = center.addObserver("inner", [&](const Notification&) {
        calls.push_back("inner");
        later.reset(); // removes itself while running
    });
    center.post("n");
    // The observer added during the post hears only later posts.
    EXPECT_EQ(calls, (std::vector<std::string> { "first", "inner" }));
    calls.clear();
    center.post("n");
    // victim and later are both gone by now, so neither "victim" nor "inner" shows up again.
    EXPECT_EQ(calls, (std::vector<std::string> { "first", "added" }));
}

TEST(NotificationCenter, ConcurrentPostsAndRegistrations)
{
    NotificationCenter center;
    // Atomic because the handler runs on four threads at once.
    std::atomic<int> heard { 0 };
    auto token = center.addObserver("n", [&](const Notification&) { heard.fetch_add(1); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // Goes away at the end of each pass, so the list of observers keeps changing while
                // other threads post.
                auto temporary = center.addObserver("n", [](const Notification&) {});
                center.post("n");
            }
        });
    for (auto& thread : threads)
        thread.join();
    // 4 threads with 500 posts each, none lost or delivered twice.
    EXPECT_EQ(heard.load(), 2000);
}

TEST(NotificationCenter, DefaultCenterIsOneInstance)
{
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    int calls = 0;
    // The default center outlives this test, so the token must remove the handler before calls
    // goes out of scope.
    auto token = NotificationCenter::defaultCenter().addObserver(notifications::WillTerminate, [&](const Notification&) { ++calls; });
    NotificationCenter::defaultCenter().post("UIApplicationWillTerminateNotification");
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace tsr
