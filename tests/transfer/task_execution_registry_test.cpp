/*
 * Checks that a run which throws gives its id back: it stays busy through a short sleep, refuses a
 * twin meanwhile, and once it has ended the id is accepted again.
 */
#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

#include "support/test_support.h"
#include "transfer/task_execution_registry.h"

namespace vorlen::test {
namespace {

TEST(TaskExecutionRegistryTest, ARunThatThrowsEndsAndTheIdCanRunAgain) {
    TaskExecutionRegistry registry;
    int started = 0;
    const auto throwing = [&started]() -> QCoro::Task<> {
        ++started;
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        throw std::runtime_error("disk gone");
    };
    EXPECT_TRUE(registry.run("f1", throwing));
    EXPECT_TRUE(registry.isRunning("f1"));
    EXPECT_FALSE(registry.run("f1", throwing));  // one run per id while it lasts
    EXPECT_TRUE(waitUntil([&] { return !registry.isRunning("f1"); }, 15000));
    EXPECT_TRUE(registry.run("f1", [&started]() -> QCoro::Task<> {
        ++started;
        co_return;
    }));
    // The second run never suspends, so it is over before run() returns and needs no wait.
    EXPECT_FALSE(registry.isRunning("f1"));
    EXPECT_EQ(started, 2);
}

}  // namespace
}  // namespace vorlen::test
