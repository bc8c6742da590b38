/*
 * Checks small interactive widgets by sending them mouse, enter and leave events: telling single
 * from double taps, hover colours, a shrinking tap effect and a tool tip. Callbacks count the
 * taps, and the tests compare those counters with the state the widgets show. The gesture test
 * steps a fake clock by hand, whereas the tap effect is watched by polling until its scale
 * changes.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "controls/ui/notice_controls.h"
#include "controls/ui/tap_detector.h"
#include "controls/ui/tooltips.h"
#include "foundation/app_colors.h"
#include "support/fake_clock.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace vorlen::controls;

TEST(Gestures, DoubleAndSingleTapsOnARealWidget) {
    QWidget card;
    card.resize(200, 100);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    // The taps' times are the stepped clock's: a loaded machine cannot stretch them.
    vorlen::test::ScopedFakeClock stepped;
    int taps = 0;
    int doubles = 0;
    auto* detector = new CustomGestureDetector(
        &card, [&] { ++taps; }, [&] { ++doubles; });

    // Two clicks 60 apart and 2 pixels from each other count as one double tap.
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(50, 50));
    stepped.clock.advance(60);
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(52, 50));
    EXPECT_EQ(doubles, 1);
    // Going well past the waiting time of 150 proves that no single tap is still pending from the
    // first click.
    stepped.clock.advance(250);
    EXPECT_EQ(taps, 0) << "a double tap reports no single tap";
    EXPECT_FALSE(detector->isWaiting());

    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_TRUE(detector->isWaiting());
    // A single tap is held back until a second one can no longer follow: after 149 it is still
    // waiting, and one more step to 150 releases it.
    stepped.clock.advance(149);
    EXPECT_EQ(taps, 0) << "held for the window";
    stepped.clock.advance(1);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(doubles, 1);

    // The same place and spacing as the double tap above, so only the button makes the difference.
    QTest::mouseClick(&card, Qt::RightButton, {}, QPoint(50, 50));
    stepped.clock.advance(60);
    QTest::mouseClick(&card, Qt::RightButton, {}, QPoint(50, 50));
    stepped.clock.advance(250);
    EXPECT_EQ(doubles, 1) << "right-button taps never make a double tap";
}

TEST(Notices, CopyInfoHoverColourAndCompactTooltip) {
    int taps = 0;
    CopyInfoWidget w(
        AppColors::brandGreen, AppColors::secondaryText, QStringLiteral("复制"),
        QStringLiteral("assets/svg/ic_more.svg"), [&] { ++taps; }, true);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_FALSE(w.label()->isVisible()) << "compact: no label text";
    EXPECT_EQ(w.toolTip(), QStringLiteral("复制")) << "but its tool tip has it";
    // Hover is sent as an event, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&w, &enter);
    EXPECT_EQ(w.currentColor(), AppColors::brandGreen);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&w, &leave);
    EXPECT_EQ(w.currentColor(), AppColors::secondaryText);
    // The pointer has left, so the widget shows its normal colour and a new one takes effect at
    // once.
    w.setNormalColor(AppColors::blue);
    EXPECT_EQ(w.currentColor(), AppColors::blue);
    QTest::mouseClick(&w, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

TEST(Notices, FeedbackShrinksAndComesBackAndEveryTapActs) {
    int taps = 0;
    FeedbackWidget w(new QLabel("图标"), 0.9, 150, [&] { ++taps; });
    w.resize(40, 40);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(&w, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    // Any scale below 1 will do, because a slow machine may miss the exact moment of the smallest
    // size. It also makes sure the second click lands after the shrinking has begun.
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return w.currentScale() < 1.0; }, 15000));
    QTest::mouseClick(&w, Qt::LeftButton);
    EXPECT_EQ(taps, 2) << "a second tap while shrinking acts again";
    // The comparison is exact, so the animation has to end on 1.0 itself and not merely near it.
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return w.currentScale() == 1.0; }, 15000));
}

TEST(Notices, CustomTooltipIsPlacedOnceAboveItsTarget) {
    QWidget window;
    window.resize(500, 400);
    auto* target = new QLabel("排序", &window);
    target->setGeometry(200, 200, 40, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* tip = new CustomTooltip(target, QStringLiteral("按时间排序"), false);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(target, &enter);
    ASSERT_NE(tip->tip(), nullptr);
    // The target's corner is at (200, 200): 200 - 80 = 120 across, and 200 - (20 + 25) = 155 down.
    EXPECT_EQ(tip->tip()->pos(), QPoint(120, 155)) << "80 left, its height + 25 above";
    target->move(10, 10);
    EXPECT_EQ(tip->tip()->pos(), QPoint(120, 155)) << "stays where it was placed";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(target, &leave);
    EXPECT_EQ(tip->tip(), nullptr);
}
