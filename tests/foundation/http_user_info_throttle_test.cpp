/*
 * Checks on a fake clock how repeated user info requests are folded together. A manager is given a
 * fetch function that counts its runs, and the clock is moved to one millisecond before and then
 * onto the moment a pending refresh is due.
 */
#include <gtest/gtest.h>

#include "foundation/http/user_info_request_manager.h"
#include "support/fake_clock.h"
#include "support/test_support.h"

using namespace vorlen;

namespace {

TEST(UserInfoThrottle, BurstsLeadToOneMoreRefreshAfterTheLastCall) {
    test::ScopedFakeClock fake;
    int fetches = 0;
    UserInfoRequestManager manager([&fetches]() -> QCoro::Task<> {
        ++fetches;
        co_return;
    });
    test::runTask(manager.requestUserInfo());
    EXPECT_EQ(fetches, 1);
    fake.clock.advance(1000);
    test::runTask(manager.requestUserInfo());  // within the cool-down: pending
    fake.clock.advance(3000);
    test::runTask(manager.requestUserInfo());  // restarts the 10 s
    EXPECT_EQ(fetches, 1);
    // The last call came at 4000 ms, so the refresh is due at 14000; this stops at 13999.
    fake.clock.advance(9999);
    EXPECT_EQ(fetches, 1);
    fake.clock.advance(1);
    EXPECT_EQ(fetches, 2);
    fake.clock.advance(10000);  // nothing pending: only a log line
    EXPECT_EQ(fetches, 2);
    test::runTask(manager.requestUserInfo());
    EXPECT_EQ(fetches, 3);
}

TEST(UserInfoThrottle, CallDuringARefreshRunsOnceMoreAfterIt) {
    test::ScopedFakeClock fake;
    int fetches = 0;
    bool release = false;
    UserInfoRequestManager manager([&]() -> QCoro::Task<> {
        ++fetches;
        co_await sleepFor(Clock::instance(), 500, nullptr);
        release = true;
    });
    // The task is kept, not run to its end: its fetch is asleep for 500 ms, and only advancing the
    // clock wakes it.
    auto first = manager.requestUserInfo();
    EXPECT_TRUE(manager.isRequesting());
    test::runTask(manager.requestUserInfo());
    EXPECT_EQ(fetches, 1);
    EXPECT_TRUE(manager.isPending());
    fake.clock.advance(500);
    EXPECT_TRUE(release);
    EXPECT_FALSE(manager.isRequesting());
    // The 10 s count from the end of the first fetch at 500 ms, not from the second call at 0, so
    // the refresh comes at 10500.
    fake.clock.advance(9999);
    EXPECT_EQ(fetches, 1);
    fake.clock.advance(1);
    EXPECT_EQ(fetches, 2);
    // Lets the second fetch finish its sleep before the manager and the captured locals go.
    fake.clock.advance(500);
}

}  // namespace
