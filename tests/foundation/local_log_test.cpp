/*
 * Checks that log calls reach observers in call order with their level and text form, and that
 * logging leaves no file in the home folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonObject>

#include "foundation/local_log.h"
#include "support/test_support.h"

using namespace vorlen;

namespace {

TEST(LocalLogTest, EveryLevelReachesObserversInOrder) {
    LogCapture log;
    LogUtils::v(QStringLiteral("one"));
    LogUtils::d("two");
    LogUtils::i(QStringLiteral("three"));
    LogUtils::w(QStringLiteral("four"));
    LogUtils::e(42);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 5);
    // v reports as Trace; the other calls map to the level of the same initial.
    EXPECT_EQ(lines[0].level, LogLevel::Trace);
    EXPECT_EQ(lines[1].level, LogLevel::Debug);
    EXPECT_EQ(lines[2].level, LogLevel::Info);
    EXPECT_EQ(lines[3].level, LogLevel::Warning);
    EXPECT_EQ(lines[4].level, LogLevel::Error);
    EXPECT_EQ(lines[1].text, QStringLiteral("two"));
    EXPECT_EQ(lines[4].text, QStringLiteral("42"));  // a non-text message prints its text form
}

TEST(LocalLogTest, WritesNoFileWhetherPrintingOrNot) {
    test::TempHome home;
    // The printing switch is global to the process, so its value is kept and put back for later
    // tests.
    const bool before = LogUtils::printingEnabled();
    for (bool printing : {false, true}) {
        LogUtils::setPrintingEnabled(printing);
        // A JSON object also exercises the conversion of a message that is not text.
        LogUtils::e(QJsonObject{{"code", 500}});
    }
    LogUtils::setPrintingEnabled(before);
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

}  // namespace
