#include <gtest/gtest.h>

#include <QTimeZone>

#include <stdexcept>

#include "foundation/date_format_util.h"
#include "support/fake_clock.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace std::chrono;

TEST(DateFormatUtil, DateFieldsAreZeroPaddedWithFixedSeparators) {
    const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 2), QTimeZone::utc());
    EXPECT_EQ(DateFormatUtil::formatYMD(t), "2024-03-05");
    EXPECT_EQ(DateFormatUtil::formatYMDHM(t), "2024-03-05 09:07");
    EXPECT_EQ(DateFormatUtil::formatYMDHMS(t), "2024-03-05 09:07:02");
    EXPECT_EQ(DateFormatUtil::formatNoDivider(t), "202403050907");
    EXPECT_EQ(DateFormatUtil::formatJustNoDivider(t), "20240305090702");
    const QDateTime early(QDate(987, 12, 31), QTime(23, 59, 59), QTimeZone::utc());
    EXPECT_EQ(DateFormatUtil::formatYMDHMS(early), "0987-12-31 23:59:59");
}

TEST(DateFormatUtil, WeekDayNamesRunMondayToSunday) {
    const QStringList expected{"星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"};
    for (int i = 0; i < 7; ++i) {
        // 2024-03-04 was a Monday.
        const QDateTime t(QDate(2024, 3, 4 + i), QTime(12, 0));
        EXPECT_EQ(DateFormatUtil::getWeekDay(t), expected.at(i)) << i;
    }
}

TEST(DateFormatUtil, FormatSecondsAcrossTheHourBoundary) {
    const std::vector<std::pair<qint64, QString>> cases{
        {0, "00:00"},       {5, "00:05"},       {65, "01:05"},         {3599, "59:59"},
        {3600, "01:00:00"}, {3725, "01:02:05"}, {360000, "100:00:00"}, {-5, "00:00"},
    };
    for (const auto& [s, text] : cases) {
        EXPECT_EQ(DateFormatUtil::formatSeconds(s), text) << s;
    }
}

TEST(DurationFormat, MinutesSecondsUpToOneHourThenHours) {
    const std::vector<std::pair<microseconds, QString>> ms{
        {microseconds(0), "00:00"},
        {minutes(59) + seconds(59) + milliseconds(999), "59:59"},
        {hours(1), "60:00"},
        {hours(1) + microseconds(1), "01:00:00"},
        {hours(1) + minutes(2) + milliseconds(5900), "01:02:05"},
        {seconds(-3), "00:00"},
    };
    for (const auto& [d, text] : ms) {
        EXPECT_EQ(formatMS(d), text) << d.count();
    }
    EXPECT_EQ(formatHMS(hours(1) + minutes(2) + milliseconds(5900)), "01:02:05");
    EXPECT_EQ(formatHMS(seconds(59)), "00:00:59");
    EXPECT_EQ(formatHMS(hours(123) + seconds(1)), "123:00:01");
}

TEST(IntFormat, ZeroFillAndRemoverZero) {
    const std::vector<std::pair<qint64, QString>> fill{
        {-3, "00"}, {0, "00"}, {7, "07"}, {10, "10"}, {123, "123"}};
    for (const auto& [n, text] : fill) {
        EXPECT_EQ(toZeroFill(n), text) << n;
    }
    EXPECT_EQ(toRemoverZero(5), "5");
    EXPECT_EQ(toRemoverZero(0), "");
    EXPECT_EQ(toRemoverZero(-2), "");
}

namespace {
QCoro::Task<int> answerAfter(Clock& clock, qint64 ms, int value) {
    co_await sleepFor(clock, ms, nullptr);
    co_return value;
}
QCoro::Task<int> failNow() {
    throw std::runtime_error("boom");
    co_return 0;
}
// Awaits inside a coroutine: QCoro's waitFor does not hand exceptions back to the caller.
QCoro::Task<bool> failsWithRuntimeError(QCoro::Task<int> task) {
    try {
        co_await std::move(task);
    } catch (const std::runtime_error&) {
        co_return true;
    }
    co_return false;
}
QCoro::Task<> finishNow(bool* ran) {
    *ran = true;
    co_return;
}
}  // namespace

TEST(AtLeast, FinishedWorkStillWaitsOneSecond) {
    test::ScopedFakeClock fake;
    auto task = atLeast(answerAfter(fake.clock, 0, 5));
    EXPECT_FALSE(task.isReady());
    fake.clock.advance(999);
    EXPECT_FALSE(task.isReady());
    fake.clock.advance(1);
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(test::runTask(std::move(task)), 5);
}

TEST(AtLeast, SlowWorkCompletesWhenItIsDone) {
    test::ScopedFakeClock fake;
    auto task = atLeast(answerAfter(fake.clock, 3000, 9));
    fake.clock.advance(1000);
    EXPECT_FALSE(task.isReady());
    fake.clock.advance(2000);
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(test::runTask(std::move(task)), 9);
}

TEST(AtLeast, FailureIsDeliveredOnlyAfterTheTimer) {
    test::ScopedFakeClock fake;
    auto task = atLeast(failNow());
    EXPECT_FALSE(task.isReady());
    fake.clock.advance(1000);
    ASSERT_TRUE(task.isReady());
    EXPECT_TRUE(test::runTask(failsWithRuntimeError(std::move(task))));
}

TEST(AtLeast, VoidWork) {
    test::ScopedFakeClock fake;
    bool ran = false;
    auto task = atLeast(finishNow(&ran));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(task.isReady());
    fake.clock.advance(1000);
    EXPECT_TRUE(task.isReady());
}
