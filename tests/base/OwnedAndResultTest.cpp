/*
 * Checks the small types that settle who owns what: smart pointers for GLib objects, a handler to
 * be called exactly once, and a result that holds either a value or an error. What they share is
 * the state after a handover: a moved or used handler is empty, and a failed call leaves its out
 * parameter null.
 */
#include "base/CompletionHandler.h"
#include "base/Owned.h"
#include "base/Result.h"

#include <gtest/gtest.h>

using namespace tsr;

namespace {

TEST(Owned, OutParamTakesWhatTheCallWrote)
{
    // GLib wants the error location to be null before a call, so outParam has to free this old
    // error first. The check for NOENT below shows that the new one took its place.
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "old"));
    GCharPtr contents;
    gsize length = 0;
    const bool read = g_file_get_contents("/nonexistent/file", outParam(contents), &length, outParam(error));
    EXPECT_FALSE(read);
    ASSERT_TRUE(error);
    EXPECT_TRUE(g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT));
    EXPECT_FALSE(contents);
}

TEST(Owned, ResetSourceNeverFires)
{
    GMainContextPtr context(g_main_context_new());
    bool fired = false;
    GSourcePtr source(g_idle_source_new());
    g_source_set_callback(source.get(), [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
    }, &fired, nullptr);
    // The context now holds a reference of its own. Merely dropping ours would let the source
    // fire, so reset has to destroy it.
    g_source_attach(source.get(), context.get());
    source.reset();
    // FALSE means not to wait; the loop ends when nothing is ready.
    while (g_main_context_iteration(context.get(), FALSE)) { }
    EXPECT_FALSE(fired);
}

TEST(CompletionHandler, CallsOnceAndMovesWithItsCallable)
{
    int calls = 0;
    CompletionHandler<int(int)> handler([&](int value) {
        ++calls;
        return value * 2;
    });
    CompletionHandler<int(int)> moved = std::move(handler);
    // The source of a move is empty, so its destructor has no uncalled handler to complain about.
    EXPECT_FALSE(handler);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved(21), 42);
    // The call uses the handler up.
    EXPECT_FALSE(moved);
    EXPECT_EQ(calls, 1);
}

#if defined(TSR_CHECKS)
TEST(CompletionHandlerDeathTest, SecondCallAndDroppingUncalledAbort)
{
    // The statement runs in a child process, so the abort doesn't end the test run.
    EXPECT_DEATH(
        {
            CompletionHandler<void()> handler([] { });
            handler();
            handler();
        },
        "called twice");
    EXPECT_DEATH({ CompletionHandler<void()> handler([] { }); }, "dropped without being called");
}
#endif

TEST(Result, HoldsTheValueOrTheError)
{
    Result<std::string> good(std::string("text"));
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, "text");
    EXPECT_EQ(good->size(), 4u);

    Result<std::string> bad(Error::withCode(5, "no such file"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, 5);
    EXPECT_EQ(bad.error().message, "no such file");

    // Without a value to hold, a default Result<void> means success.
    Result<void> done;
    EXPECT_TRUE(done.ok());
    Result<void> failed(Error::withDetails(Value::object({ { "reason", "x" } })));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().details["reason"], "x");
}

} // namespace
