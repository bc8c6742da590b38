/*
 * Checks when AfterFirstPaint lets go of the work queued with later(). Release needs a paint of
 * the watched widget while the ready callback answers true, or else the end of the wait given to
 * watch(). Queued steps then run in order from the event loop, not inside the paint itself.
 */
#include "shell/start_up_timeline.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vorlen;

TEST(AfterFirstPaint, HeldWorkRunsInOrderOnlyAfterTheWatchedWidgetPaintedOnce) {
    QWidget window;
    window.resize(300, 200);
    AfterFirstPaint after;
    QStringList ran;
    bool open = false;
    after.watch(&window, [&open] { return open; });
    after.later(QStringLiteral("a"), [&ran] { ran << "a"; });
    after.later(QStringLiteral("b"), [&ran] { ran << "b"; });
    QSignalSpy painted(&after, &AfterFirstPaint::firstPaint);

    // A paint while `ready` says no does not count.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.repaint();
    QCoreApplication::processEvents();  // the turn after the paint
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(painted.count(), 0);

    open = true;
    window.repaint();
    // repaint() paints synchronously, so an empty list here proves that the steps are not run from
    // within the paint event.
    EXPECT_TRUE(ran.isEmpty()) << "the work waits for the turn after the paint";
    ASSERT_TRUE(test::waitUntil([&] { return ran.size() == 2; }, 15000));
    EXPECT_EQ(ran, (QStringList{"a", "b"}));
    EXPECT_EQ(painted.count(), 1);

    // Later work runs at the next turn; further paints release nothing again.
    after.later(QStringLiteral("c"), [&ran] { ran << "c"; });
    EXPECT_EQ(ran.size(), 2);
    window.repaint();
    ASSERT_TRUE(test::waitUntil([&] { return ran.size() == 3; }, 15000));
    EXPECT_EQ(painted.count(), 1);
}

TEST(AfterFirstPaint, AWindowThatNeverPaintsReleasesAfterTheWaitAndAThrowingStepStopsNoOther) {
    QWidget hidden;
    AfterFirstPaint after;
    QStringList ran;
    // The widget is never shown and no ready callback is given, so only the short wait can release
    // the work.
    after.watch(&hidden, {}, 100);
    after.later(QStringLiteral("throws"), [] { throw std::runtime_error("broken"); });
    after.later(QStringLiteral("next"), [&ran] { ran << "next"; });
    EXPECT_TRUE(test::waitUntil([&] { return after.released(); }, 15000));
    // The first step's exception must be caught per step, or "next" would be lost with it.
    EXPECT_EQ(ran, QStringList{"next"});
}
