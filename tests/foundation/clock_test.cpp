/*
 * Checks the hand-driven FakeClock, whose timers run only inside advance(), and the system clock,
 * whose timers and coroutine sleep need a running event loop.
 */
#include <gtest/gtest.h>

#include <QObject>

#include "support/fake_clock.h"
#include "support/test_support.h"

using namespace vorlen;

// The context dies before time 200, so "dead" never runs. "a" runs at 100 and schedules "a2" for
// 200, which still falls within advance(299); "b", due at 300, waits for the last millisecond.
TEST(FakeClock, RunsDueTimersInOrderAndDropsThoseOfDeadContexts) {
    test::FakeClock clock;
    QStringList order;
    auto context = std::make_unique<QObject>();
    clock.schedule(300, nullptr, [&] { order << "b"; });
    clock.schedule(100, nullptr, [&] {
        order << "a";
        clock.schedule(100, nullptr, [&] { order << "a2"; });
    });
    clock.schedule(200, context.get(), [&] { order << "dead"; });
    const auto cancelled = clock.schedule(250, nullptr, [&] { order << "cancelled"; });
    clock.cancel(cancelled);
    context.reset();
    clock.advance(299);
    EXPECT_EQ(order, (QStringList{"a", "a2"}));
    clock.advance(1);
    EXPECT_EQ(order, (QStringList{"a", "a2", "b"}));
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(SystemClock, ScheduledCallRunsOnTheEventLoop) {
    bool fired = false;
    QObject context;
    Clock::system().schedule(5, &context, [&] { fired = true; });
    EXPECT_TRUE(test::waitUntil([&] { return fired; }, 15000));
}

namespace {
QCoro::Task<int> sleepsThenAnswers(Clock& clock, QObject* ctx) {
    co_await sleepFor(clock, 10, ctx);
    co_return 42;
}
}  // namespace

TEST(SystemClock, CoroutineSleep) {
    QObject context;
    EXPECT_EQ(test::runTask(sleepsThenAnswers(Clock::system(), &context)), 42);
}
