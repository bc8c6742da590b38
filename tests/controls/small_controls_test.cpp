/*
 * Drives the small controls with synthesized clicks and hover events and checks what their
 * callbacks receive, where they sit and what state they report. Tests that send mouse clicks show
 * the widget and wait until it is exposed first, since a click needs a laid-out window. Timed
 * effects are polled through waitUntil with a long limit, so a slow machine delays a test instead
 * of failing it. Enter and Leave are sent straight to the widgets, which keeps the real pointer
 * out of it. The emoji test goes through the EmojiHelper singleton, and dismissAllTooltips reaches
 * tips that the test does not pass to it.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include "controls/tooltip_placement.h"
#include "controls/ui/check_controls.h"
#include "controls/ui/emoji_stack_widget.h"
#include "controls/ui/hover_regions.h"
#include "controls/ui/small_buttons.h"
#include "controls/ui/tooltips.h"
#include "editor/ui/editor_popups.h"
#include "foundation/app_colors.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace vorlen::controls;

TEST(SmallControls, SwitchMovesOnlyWhenTheParentPassesTheValue) {
    QList<bool> asked;
    // The callback only records the request and does not call setValue, so it plays the parent
    // that ignores the switch.
    InternalSliderSwitch sw(false, [&](bool v) { asked << v; });
    sw.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sw));
    QTest::mouseClick(&sw, Qt::LeftButton);
    EXPECT_EQ(asked, QList<bool>{true});
    EXPECT_FALSE(sw.isSwitched()) << "a parent that ignores the call leaves it off";
    EXPECT_DOUBLE_EQ(sw.thumbProgress(), 0);
    sw.setValue(true);
    // The first step of the slide: a glimpse of it under way, however late the step came.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return sw.thumbProgress() > 0; }, 15000));
    // A value that jumped straight to 1 would satisfy the wait above; this bound is what proves
    // there is a slide.
    EXPECT_LT(sw.thumbProgress(), 1) << "sliding over 200 ms";
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return sw.thumbProgress() == 1.0; }, 15000));
    QTest::mouseClick(&sw, Qt::LeftButton);
    // The second click asks for the opposite of the value now set, and the list has just two
    // entries because setValue itself does not call back.
    EXPECT_EQ(asked, (QList<bool>{true, false}));
}

TEST(SmallControls, CheckboxReactsOnlyOnItsInnerBox) {
    int taps = 0;
    CustomCheckbox box([&] { ++taps; });
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // One point each for the top left corner, the right edge and the bottom edge of the margin.
    for (const QPoint margin : {QPoint(2, 2), QPoint(27, 15), QPoint(15, 27)}) {
        QTest::mouseClick(&box, Qt::LeftButton, {}, margin);
    }
    EXPECT_EQ(taps, 0) << "the 5-wide margin does not react";
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(15, 15));
    // (6, 6) lies just past the 5-wide margin, so it tests the corner of the reacting area while
    // (15, 15) tests its middle.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(taps, 2) << "the unfilled inside of an unchecked box reacts";
}

TEST(SmallControls, TooltipPlacementTable) {
    using tooltip_placement::extendedOffset;
    const QSizeF window(800, 600);
    const QSizeF tip(100, 30);
    // Offsets count from the target's own top left, so a 40 x 40 target has its bottom right at
    // (40, 40) wherever it stands in the window.
    EXPECT_EQ(extendedOffset({10, 100, 40, 40}, window, tip, ExtendedTooltipPosition::right), QPointF(40, 40))
        << "top left at the target's bottom right";
    // Placed to the right, the tip would end at 700 + 40 + 100 = 840, past the window's 800. It
    // moves left by its own width instead, and y stays at 40.
    EXPECT_EQ(extendedOffset({700, 100, 40, 40}, window, tip, ExtendedTooltipPosition::right),
              QPointF(-100, 40))
        << "flips left at the window's right edge";
    // Placed below, the tip would end at 580 + 40 + 30 = 650, past the window's 600. The y offset
    // becomes minus the tip's height, so the tip ends where the target begins.
    EXPECT_EQ(extendedOffset({10, 580, 40, 40}, window, tip, ExtendedTooltipPosition::right),
              QPointF(40, -30))
        << "above near the bottom";
    // The x offset of -50 is minus half the tip's width of 100, counted from the target's left
    // edge.
    EXPECT_EQ(extendedOffset({300, 100, 40, 40}, window, tip, ExtendedTooltipPosition::center),
              QPointF(-50, 40));
    EXPECT_EQ(extendedOffset({300, 100, 40, 40}, window, tip, ExtendedTooltipPosition::left),
              QPointF(-100, 40));
    // Here the result is a position and not an offset: y = 55 is 45 above the target's top at 100.
    EXPECT_EQ(tooltip_placement::customTopLeft({200, 100, 30, 20}, false), QPointF(120, 55));
    // With the flag set the tip goes below the target, whose bottom edge is at 100 + 20 = 120. The
    // left margin of 5 shifts x from 120 to 125.
    EXPECT_EQ(tooltip_placement::customTopLeft({200, 100, 30, 20}, true, QMarginsF(5, 0, 0, 2)),
              QPointF(125, 131));
}

TEST(SmallControls, SelfTooltipStaysWhileThePointerMovesOntoIt) {
    QWidget window;
    window.resize(400, 300);
    auto* target = new QLabel("icon", &window);
    target->setGeometry(20, 20, 30, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ExtendedToolTip* tip = selfTooltip(target, "笔记", ExtendedTooltipPosition::right);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(tip->isShown());
    // The target ends at 20 + 30 = 50 on both axes, so the tip starts at its bottom right corner,
    // as in the placement table.
    EXPECT_EQ(tip->tip()->pos(), QPoint(50, 50));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(target, &leave);
    EXPECT_TRUE(tip->graceRunning()) << "leaving starts the 100 ms grace";
    QApplication::sendEvent(tip->tip(), &enter);
    // The grace has to run out before the next check; otherwise the tip might be shown only
    // because its time was not yet up.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return !tip->graceRunning(); }, 15000));
    EXPECT_TRUE(tip->isShown()) << "onto the tip within 100 ms";
    QApplication::sendEvent(tip->tip(), &leave);
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return !tip->isShown(); }, 15000));
}

// A page that replaces the window's content (the sign-in's jump home) closes every shared tip
// at once; each shows again at its target's next hover.
TEST(SmallControls, DismissingAllTipsClosesEveryKindAndTheNextHoverShowsThemAgain) {
    QWidget window;
    window.resize(400, 300);
    auto* railIcon = new QLabel("icon", &window);
    railIcon->setGeometry(20, 20, 30, 30);
    auto* button = new QLabel("button", &window);
    button->setGeometry(120, 120, 60, 30);
    auto* list = new QWidget(&window);
    list->setGeometry(200, 200, 150, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ExtendedToolTip* self = selfTooltip(railIcon, "笔记", ExtendedTooltipPosition::right);
    auto* custom = new CustomTooltip(button, "排序方式", false);
    auto* painted = new PaintedTooltip(list);
    QEvent enter(QEvent::Enter);
    // The first two kinds react to an Enter event on their target widget. The painted kind is told
    // the rectangle and text of an item instead, since such an item is no widget that could
    // receive events.
    const auto hoverAll = [&] {
        QApplication::sendEvent(railIcon, &enter);
        QApplication::sendEvent(button, &enter);
        painted->hover(QRect(10, 10, 40, 20), "新建文件夹");
    };
    // Each kind keeps its own place in the list, so a single comparison also tells which one is
    // wrong.
    const auto shown = [&] {
        return QStringList{self->isShown() ? "self" : "", custom->tip() ? "custom" : "",
                           painted->tip() ? "painted" : ""};
    };
    hoverAll();
    ASSERT_EQ(shown(), (QStringList{"self", "custom", "painted"}));
    dismissAllTooltips();
    EXPECT_EQ(shown(), (QStringList{"", "", ""}));
    EXPECT_TRUE(window.findChildren<QWidget*>("customTooltip").isEmpty()) << "no bubble left in the window";
    // The pointer leaves before it hovers again, so the second round begins like a new visit to
    // each target.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(railIcon, &leave);
    QApplication::sendEvent(button, &leave);
    hoverAll();
    EXPECT_EQ(shown(), (QStringList{"self", "custom", "painted"}));
    delete custom;
    dismissAllTooltips();  // a tip that went is no longer reached
    EXPECT_EQ(shown().mid(0, 1), QStringList{""});
}

TEST(SmallControls, EmojiPanelPicksClosesAndRecords) {
    QWidget window;
    window.resize(600, 500);
    auto* button = new QLabel("😀", &window);
    button->setGeometry(100, 400, 24, 24);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QList<EmojiModel> picked;
    QList<PointActionType> points;
    // The close callback goes to the same helper that shows the panel, so the isShown check after
    // the pick sees the result of the panel's own call.
    auto* panel = new EmojiStackWidget(
        {{"GRINNING FACE", 0x1F600}, {"WINKING FACE", 128521}}, [&](const EmojiModel& e) { picked << e; },
        [] { editor::EmojiHelper::instance().hideHoverEmojiToast(); },
        [&](PointActionType t) { points << t; });
    editor::EmojiHelper::instance().showEmojiToast(panel, button);
    ASSERT_TRUE(editor::EmojiHelper::instance().isShown());
    EXPECT_EQ(panel->size(), QSize(400, 300));
    // Cells count from 0, so cell 1 holds the second emoji of the list.
    QTest::mouseClick(panel, Qt::LeftButton, {}, panel->cellRect(1).center());
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.first().name, QStringLiteral("WINKING FACE"));
    EXPECT_FALSE(editor::EmojiHelper::instance().isShown()) << "closed after the pick";
    EXPECT_EQ(points, QList<PointActionType>{PointActionType::emotionSelect});
    // Only cells 0 and 1 are filled. Cell 5 still has a rectangle to click, and the panel must not
    // read past the end of its list.
    QTest::mouseClick(panel, Qt::LeftButton, {}, panel->cellRect(5).center());
    EXPECT_EQ(picked.size(), 1) << "an empty cell picks nothing";
}

TEST(SmallControls, HoverRegionsAndTheLabelledCheckBox) {
    QLabel plain("a");
    CustomMouseRegion hand(&plain);
    EXPECT_EQ(plain.cursor().shape(), Qt::PointingHandCursor) << "no cursor given: the hand";
    QLabel basic("b");
    CustomMouseRegion arrow(&basic, Qt::ArrowCursor);
    EXPECT_EQ(basic.cursor().shape(), Qt::ArrowCursor);

    QList<bool> asked;
    CustomCheckBoxWidget box(QStringLiteral("自动总结"), false, [&](bool v) { asked << v; });
    // At its hinted size the box is just wide enough for glyph and label, so a point 5 from the
    // right edge falls on the label.
    box.resize(box.sizeHint());
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(box.width() - 5, box.height() / 2));
    EXPECT_TRUE(asked.isEmpty()) << "the label ignores taps";
    QTest::mouseClick(&box, Qt::LeftButton, {}, box.glyphRect().center());
    EXPECT_EQ(asked, QList<bool>{true});
}

TEST(SmallControls, BackToTopShowsPastFiftyAndLetsClicksThroughWhileHidden) {
    QWidget page;
    page.resize(300, 300);
    int under = 0;
    auto* below = new BottomToolbar(
        "assets/svg/ic_more.svg", QSize(16, 16), "更多", AppColors::secondaryText, [&](QWidget*) { ++under; },
        &page);
    below->setGeometry(0, 0, 60, 60);
    auto* bar = new QScrollBar(Qt::Vertical, &page);
    bar->setRange(0, 1000);
    bar->setGeometry(280, 0, 20, 300);
    // Created after the toolbar with the same parent, the button is stacked above it and covers
    // the clicked point. Without that overlap the click-through check would prove nothing.
    auto* top = new BackToTopButton(bar, false, &page);
    top->move(0, 0);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_FALSE(top->isShownButton());
    ASSERT_EQ(page.childAt(20, 20), below) << "the hidden button is not what a click finds";
    QTest::mouseClick(below, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(under, 1) << "the hidden button catches nothing";
    // The limit is strict: 50 still hides the button and 51 shows it.
    bar->setValue(50);
    EXPECT_FALSE(top->isShownButton());
    bar->setValue(51);
    EXPECT_TRUE(top->isShownButton());
    QTest::mouseClick(top, Qt::LeftButton);
    // Scrolling back to 0 passes the limit again, which hides the button without a further call.
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return bar->value() == 0; }, 15000));
    EXPECT_FALSE(top->isShownButton());
}
