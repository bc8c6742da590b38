/*
 * Tests the note heatmap from stored notes to painted cells: notes are written to the store, the
 * model counts them by local day, and the view shows the counts as shades, bubbles and counters.
 * The chosen day and the search range live in the page controller, which announces changes back to
 * the model or the view. Two sources of time are in play: a fixed "now" places the date range, and
 * a fake clock drives the pause between loads. A test that needs a fresh load therefore moves the
 * fake clock on first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>

#include "controls/ui/tooltips.h"
#include "foundation/theme.h"
#include "notes/search/content_search_page.h"
#include "notes/search/note_heatmap_model.h"
#include "notes/search/ui/note_heatmap_view.h"
#include "notes/search/ui/number_roll_text.h"
#include "search_fixture.h"
#include "support/fake_clock.h"
#include "support/screenshot_checks.h"

using namespace vorlen;
using namespace vorlen::notes;

namespace {

// Reads the date in the machine's own time zone, so the expected days hold wherever the tests run.
qint64 localSecs(int y, int m, int d, int h = 10, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min)).toSecsSinceEpoch();
}

/// The heatmap over the real notes page controller and the store as the program opens it.
class HeatmapTest : public test::SearchTest {
protected:
    void SetUp() override {
        test::SearchTest::SetUp();
        page = std::make_unique<ContentSearchPage>(*controller);
        makeModel(QDateTime(QDate(2024, 3, 20), QTime(10, 0)));
    }
    void TearDown() override {
        // The view refers to the model and the model to the page, so they are destroyed in that
        // order. The view has no reset of its own because it is a child of the window.
        window.reset();
        model.reset();
        page.reset();
        test::SearchTest::TearDown();
    }
    void makeModel(const QDateTime& now) {
        // The old window goes first and takes its view along, since that view still refers to the
        // model about to be replaced.
        window.reset();
        NoteHeatmapDeps deps;
        deps.page = page.get();
        deps.store = &store();
        deps.clock = &clock;
        // The date is frozen here and is separate from the fake clock, so advancing the clock
        // never moves the range of days.
        deps.now = [now] { return now; };
        deps.point = [](PointActionType) {};
        deps.toast = [this](const QString& t) { toasts << t; };
        model = std::make_unique<NoteHeatmapModel>(deps);
        // The listener belongs to the page, which outlives the model, and it reads the member at
        // the time of the call. The check covers announcements that come while no model exists.
        page->setAnnounceListener([this] {
            if (model) {
                (void)model->calendarDayAnnounced();
            }
        });
        window = std::make_unique<QWidget>();
        window->resize(900, 200);
        // The last argument is the length of the opening transition; zero lets most tests skip the
        // animation. The raw pointer is owned by the window.
        view = new NoteHeatmapView(*model, window.get(), 0);
        view->setGeometry(0, 20, 900, NoteHeatmapView::kHeight);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // Waits for the load, the full opening and the view's own first positioning before it scrolls
    // to March 2024. Scrolling earlier would compete with that positioning, and the days used by
    // the tests have to be inside the grid to be clicked.
    void open() {
        view->setShown(true);
        ASSERT_TRUE(test::waitUntil([&] { return model->loads() > 0 && view->openness() == 1.0; }));
        ASSERT_TRUE(test::waitUntil([&] { return !view->isScrolling(); }));
        view->scrollToMonth(QDateTime(QDate(2024, 3, 10), QTime(0, 0)));
        ASSERT_TRUE(test::waitUntil([&] { return !view->isScrolling(); }));
    }
    // Each note gets its own minute, so a count must stay below 60 to give valid times. The ids
    // are built from day and index, so a second call for the same day repeats them. The text "a
    // b\nc" counts as three characters.
    void notesOn(int day, int count, int hour = 10) {
        for (int i = 0; i < count; ++i) {
            storeNote(QStringLiteral("d%1-%2").arg(day).arg(i), localSecs(2024, 3, day, hour, i),
                      db::RowMap{{"searchStr", "a b\nc"}});
        }
    }
    void click(QDate day) {
        const QRect r = view->cellRect(day);
        // A cell scrolled out of the grid would send the click to another place, so this stops
        // with the day's name instead.
        ASSERT_TRUE(view->gridRect().contains(r.center())) << day.toString().toStdString();
        QTest::mouseClick(view, Qt::LeftButton, {}, r.center());
    }

    test::FakeClock clock;
    QStringList toasts;
    std::unique_ptr<ContentSearchPage> page;
    std::unique_ptr<NoteHeatmapModel> model;
    std::unique_ptr<QWidget> window;
    NoteHeatmapView* view = nullptr;
};

TEST_F(HeatmapTest, LevelsColoursAndTooltipsOfTheDays) {
    notesOn(3, 1);
    notesOn(5, 3);
    notesOn(8, 7);
    open();
    const QColor green = Theme::current().colors.brandGreen;
    struct Case {
        int day;
        int level;
        qreal opacity;
    };
    // The three days show that the level is capped: one note gives level 1 and three give level 3,
    // while seven give level 5. The opacity rises with the level, from 0.2 over 0.6 to 0.95.
    for (const Case& c : {Case{3, 1, 0.2}, Case{5, 3, 0.6}, Case{8, 5, 0.95}}) {
        const QDate d(2024, 3, c.day);
        EXPECT_EQ(model->levelOf(d), c.level) << c.day;
        EXPECT_EQ(view->cellColor(d), ThemeColors::withAlpha(green, c.opacity)) << c.day;
    }
    // A day without notes has a plain grey of its own, not a fainter green.
    EXPECT_EQ(view->cellColor(QDate(2024, 3, 4)), QColor(0xF1, 0xF1, 0xF1));
    EXPECT_EQ(model->tooltipText(QDate(2024, 3, 4)), "0条记录 3月4日");
    QTest::mouseMove(view, view->cellRect(QDate(2024, 3, 5)).center());
    // The shared bubble, above the square and 80 to its left; not the toolkit's tip.
    EXPECT_TRUE(view->toolTip().isEmpty());
    QWidget* tip = view->tooltip()->tip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->findChild<QLabel*>()->text(), "3条记录 3月5日");
    const QRect cell = view->cellRect(QDate(2024, 3, 5));
    // The position is in window coordinates, taken from the cell's top left corner: 80 to the
    // left, and up by the cell's height plus 25.
    EXPECT_EQ(tip->pos(), view->mapTo(view->window(), cell.topLeft()) - QPoint(80, cell.height() + 25));
    QTest::mouseMove(view, view->cellRect(QDate(2024, 3, 4)).center());
    // The bubble is fetched again after the move and not reused through the old pointer, as each
    // day may have a bubble of its own.
    ASSERT_NE(view->tooltip()->tip(), nullptr);
    EXPECT_EQ(view->tooltip()->tip()->findChild<QLabel*>()->text(), "0条记录 3月4日")
        << "the next day's bubble";
    // Characters without white space, for the chosen day: "a b\nc" counts 3.
    page->setCalendarDay(QDate(2024, 3, 8));
    // Seven notes of three counted characters each give 21.
    EXPECT_EQ(model->statsOf(QDate(2024, 3, 8)), (DayStats{7, 21}));
    EXPECT_EQ(model->statsOf(QDate(2024, 3, 8)).toJson(), (QJsonObject{{"noteCount", 7}, {"wordCount", 21}}));
    // Rarer blanks count as the note's text count takes them: none of them is a character.
    storeNote("wide", localSecs(2024, 3, 9),
              db::RowMap{{"searchStr", QString::fromUtf8("中\u3000文\u00A0\u2003x\t")}});
    // Moves past the 50 ms pause, so this load runs at once instead of being put off.
    clock.advance(100);
    model->load();
    page->setCalendarDay(QDate(2024, 3, 9));
    // The ideographic space, the no-break space, the em space and the tab are all skipped, which
    // leaves the two Chinese characters and the x.
    EXPECT_EQ(model->statsOf(QDate(2024, 3, 9)), (DayStats{1, 3}));
}

TEST_F(HeatmapTest, ANoteJustAfterLocalMidnightCountsOnItsLocalDay) {
    // 00:30 on 6 March in UTC+8 is still 5 March in UTC.
    storeNote("early", localSecs(2024, 3, 6, 0, 30));
    // A time of zero falls on a day in 1970 or just before it, far from the year shown, and must
    // not disturb the counts of the other days.
    storeNote("notime", 0);
    model->load();
    EXPECT_EQ(model->statsOf(QDate(2024, 3, 6)).noteCount, 1);
    EXPECT_EQ(model->statsOf(QDate(2024, 3, 5)).noteCount, 0);
    EXPECT_EQ(model->statsOf(QDate(1970, 1, 1)).noteCount, 0);  // outside the range
}

TEST_F(HeatmapTest, TapSelectsTapAgainClearsAndDaysOutsideTheSearchRangeRefuse) {
    notesOn(10, 2);
    open();
    click(QDate(2024, 3, 10));
    EXPECT_EQ(page->calendarDay(), QDate(2024, 3, 10));
    EXPECT_TRUE(view->dayBoxShown());
    // Two notes with three counted characters each: the counters show 2 and 6.
    EXPECT_EQ(view->noteCounter()->value(), 2);
    EXPECT_EQ(view->wordCounter()->value(), 6);
    click(QDate(2024, 3, 10));
    EXPECT_EQ(page->calendarDay(), std::nullopt);
    EXPECT_FALSE(view->dayBoxShown());

    // The range ends at 23:00 on 10 March plus 3599 seconds, that is 23:59:59, so the 10th is
    // still inside and the 11th is the first day refused.
    page->setSearchCondition(
        SearchSelectResult{localSecs(2024, 3, 1, 0), localSecs(2024, 3, 10, 23) + 3599, false, false});
    EXPECT_FALSE(model->isEnabled(QDate(2024, 3, 11)));
    EXPECT_TRUE(model->isEnabled(QDate(2024, 3, 1)));
    click(QDate(2024, 3, 11));
    EXPECT_EQ(toasts, QStringList{"不可选日期"});
    // The refused click shows the toast and leaves the choice empty.
    EXPECT_EQ(page->calendarDay(), std::nullopt);
    click(QDate(2024, 3, 1));
    EXPECT_EQ(page->calendarDay(), QDate(2024, 3, 1));
    // A range that leaves the chosen day out clears it; so does clearing the conditions.
    page->setSearchCondition(
        SearchSelectResult{localSecs(2024, 3, 2, 0), localSecs(2024, 3, 9, 0), false, false});
    EXPECT_EQ(page->calendarDay(), std::nullopt);
    click(QDate(2024, 3, 5));
    EXPECT_EQ(page->calendarDay(), QDate(2024, 3, 5));
    page->clearSearchCondition();
    EXPECT_EQ(page->calendarDay(), std::nullopt);
    EXPECT_TRUE(model->isEnabled(QDate(2024, 3, 11)));
}

TEST_F(HeatmapTest, ScrollingNearTheLeftExtendsBackwardAndKeepsTheVisibleDays) {
    // The model is rebuilt with a later date, so its range starts a full year earlier, on 14 May
    // 2023.
    makeModel(QDateTime(QDate(2024, 5, 14), QTime(9, 0)));
    EXPECT_EQ(model->rangeStart(), QDateTime(QDate(2023, 5, 14), QTime(0, 0)));
    view->setShown(true);
    ASSERT_TRUE(test::waitUntil([&] { return model->loads() > 0 && !view->isScrolling(); }));
    EXPECT_EQ(model->rangeStart(), QDateTime(QDate(2023, 5, 14), QTime(0, 0)));  // positioned inside
    // Starts well away from the left edge, so the next move is the one that comes near it.
    view->setScrollOffset(1000);
    // The column at the grid's left edge at offset 190, counted in the range before it grows.
    const QDate oldMonday = NoteHeatmapModel::mondayOnOrBefore(QDate(2023, 5, 14));
    // Integer division rounding up (190 - kCell) / kCell, which comes to 189 / kCell. Each column
    // is one week, so that many times seven days after the first Monday, 8 May 2023, gives the day
    // expected at the edge.
    const int column = (190 - NoteHeatmapView::kCell + NoteHeatmapView::kCell - 1) / NoteHeatmapView::kCell;
    const QDate expected = oldMonday.addDays(qint64(column) * 7);
    view->setScrollOffset(190);
    EXPECT_EQ(model->rangeStart(), QDateTime(QDate(2023, 1, 1), QTime(0, 0)));  // 14 May became 1 January
    EXPECT_EQ(view->firstVisibleMonday(), expected);
    // Nineteen weeks were added on the left, from Monday 26 December 2022 to 8 May 2023. The
    // offset has to grow with them, or the visible days would jump.
    EXPECT_GT(view->scrollOffset(), 190);
    // Near the right end nothing extends while the end lies in the future.
    const QDateTime end = model->rangeEnd();
    view->setScrollOffset(view->maxOffset());
    EXPECT_EQ(model->rangeEnd(), end);
}

// The first load runs at once. The two calls after it fall inside the 50 ms pause and are merged
// into one later run, due at exactly 50 ms: nothing at 49, one load at 50, and no further one
// afterwards.
TEST_F(HeatmapTest, ALoadDroppedWithinFiftyMillisecondsRunsOnceTheWindowHasPassed) {
    model->load();
    EXPECT_EQ(model->loads(), 1);
    notesOn(12, 1);
    model->load();
    model->load();
    EXPECT_EQ(model->loads(), 1);
    clock.advance(49);
    EXPECT_EQ(model->loads(), 1);
    clock.advance(1);
    EXPECT_EQ(model->loads(), 2);
    EXPECT_EQ(model->statsOf(QDate(2024, 3, 12)).noteCount, 1);
    clock.advance(100);
    EXPECT_EQ(model->loads(), 2);
}

TEST_F(HeatmapTest, FilterChangesReloadOnlyAShownHeatmap) {
    // The heatmap has not been opened yet, so a filter change is ignored even after events are
    // processed.
    view->listFilterChanged();
    QApplication::processEvents();
    EXPECT_EQ(model->loads(), 0);
    open();
    const int opened = model->loads();
    // The pause between loads is over, so an unchanged count right after the filter change is due
    // to the reload waiting for the event loop and not to the pause.
    clock.advance(100);
    notesOn(14, 2);
    controller->subMenuCallBack(ElementEvent::textBtn);
    view->listFilterChanged();
    EXPECT_EQ(model->loads(), opened);  // after the next frame
    QApplication::processEvents();
    EXPECT_EQ(model->loads(), opened + 1);
    EXPECT_EQ(model->statsOf(QDate(2024, 3, 14)).noteCount, 2);
    // Moved on again so that a wrongly started reload would show up in the count rather than being
    // held back.
    clock.advance(100);
    view->folderChanged(false);
    view->tagFilterChanged(QString());
    QApplication::processEvents();
    EXPECT_EQ(model->loads(), opened + 1);
    // A search range set while shown brings its middle into view.
    page->setAnnounceListener([this] { view->calendarDayAnnounced(); });
    // Placed at the far right, so bringing the middle of March into view must lower the offset.
    view->setScrollOffset(view->maxOffset());
    page->setSearchCondition(
        SearchSelectResult{localSecs(2024, 3, 1, 0), localSecs(2024, 3, 31, 0), false, false});
    ASSERT_TRUE(
        test::waitUntil([&] { return view->scrollOffset() < view->maxOffset() && !view->isScrolling(); }));
    EXPECT_TRUE(view->gridRect().contains(view->cellRect(QDate(2024, 3, 4)).center()));
}

TEST_F(HeatmapTest, OpeningLoadsAfterTheTransitionAndClosingRunsItBackwards) {
    makeModel(QDateTime(QDate(2024, 3, 20), QTime(10, 0)));
    // The view from makeModel() has no transition. It is deleted, which also takes it out of the
    // window, and one with a 120 ms transition replaces it on the same model.
    delete view;
    view = new NoteHeatmapView(*model, window.get(), 120);
    view->setGeometry(0, 20, 900, NoteHeatmapView::kHeight);
    view->setShown(true);
    // The load waits for the transition, so nothing has been read right after the call.
    EXPECT_EQ(model->loads(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return model->loads() == 1; }));
    EXPECT_TRUE(test::waitUntil([&] { return view->openness() == 1.0; }));
    EXPECT_EQ(view->height(), NoteHeatmapView::kHeight);
    view->setShown(false);
    EXPECT_TRUE(view->isVisible());  // closing first runs the transition backwards
    EXPECT_TRUE(test::waitUntil([&] { return !view->isVisible(); }));
    // The view hides itself only once the transition has run back to zero.
    EXPECT_EQ(view->openness(), 0.0);
    // Opening again loads again, without the first opening's second positioning.
    clock.advance(100);
    view->setShown(true);
    EXPECT_TRUE(test::waitUntil([&] { return model->loads() == 2; }));
}

TEST_F(HeatmapTest, MonthLabelsCarryTheYearInJanuaryAndDecemberOnly) {
    EXPECT_EQ(NoteHeatmapModel::monthLabel(QDate(2025, 1, 1)), "2025年1月");
    EXPECT_EQ(NoteHeatmapModel::monthLabel(QDate(2025, 2, 1)), "2月");
    EXPECT_EQ(NoteHeatmapModel::monthLabel(QDate(2024, 12, 1)), "2024年12月");
    // The width estimate runs from the Monday before the start to the Sunday after the end.
    EXPECT_EQ(NoteHeatmapModel::estimateWidth(QDateTime(QDate(2024, 3, 4), QTime()),
                                              QDateTime(QDate(2024, 3, 10), QTime())),
              18 + 86);
}

TEST_F(HeatmapTest, ScreenshotOfThreeMonths) {
    // Odd days from 1 to 27 get d % 6 + 1 notes, which repeats as 2, 4 and 6. The even days stay
    // empty, so the picture holds the grey as well as several greens.
    for (int d = 1; d <= 28; d += 2) {
        notesOn(d, d % 6 + 1);
    }
    page->setCalendarDay(QDate(2024, 3, 9));
    open();
    window->resize(700, 200);
    view->setGeometry(0, 20, 700, NoteHeatmapView::kHeight);
    // open() leaves the view at March; this moves it on to April in the narrower window before the
    // picture is taken.
    view->scrollToMonth(QDateTime(QDate(2024, 4, 1), QTime(0, 0)));
    ASSERT_TRUE(test::waitUntil([&] { return !view->isScrolling(); }));
    // Day 9 has 9 % 6 + 1 = 4 notes. The counter passes through other values while it rolls, so
    // the picture waits for the final text.
    EXPECT_TRUE(test::waitUntil([&] { return view->noteCounter()->text() == "4"; }))  // the counters roll
        << view->noteCounter()->text().toStdString();
    const QImage shot = window->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // The heat map's cells in their shades, over the window's background.
    const QRect map = view->geometry();
    EXPECT_FALSE(test::shots::isBlank(shot, map)) << "the heat map is drawn";
    EXPECT_GE(test::shots::coloursIn(shot, map).size(), 4) << "cells of several shades";
    EXPECT_TRUE(test::shots::saveForReview(shot, "note_heatmap.png"));
}

}  // namespace
