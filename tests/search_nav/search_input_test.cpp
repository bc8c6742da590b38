/*
 * Drives the search box, its history popup and its filter panel with simulated keys and mouse
 * presses, then checks the page, the history and the stored rows. Text goes from the view through
 * the input controller to the page, which reloads the note list, and to the history, which keeps
 * rows per user. Dates and toggles stay in the filter panel until its search button hands them to
 * the page as conditions. Delays run on a fake clock that the tests advance themselves, and the
 * calendar takes its present day from a separate fixed value. The range picker is also tested
 * alone, without a window.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include "db/db_action_helper.h"
#include "foundation/event_names.h"
#include "notes/search/content_search_page.h"
#include "notes/search/date_range_picker.h"
#include "notes/search/search_history.h"
#include "notes/search/search_input_controller.h"
#include "notes/search/ui/date_range_calendar_view.h"
#include "notes/search/ui/search_filter_panel.h"
#include "notes/search/ui/search_history_popup.h"
#include "notes/search/ui/search_input_view.h"
#include "search_fixture.h"
#include "support/fake_clock.h"
#include "support/recording_toast_notifier.h"
#include "support/screenshot_checks.h"

using namespace vorlen;
using namespace vorlen::notes;

namespace {

/// The search box over the real notes page controller and the store as the program opens it.
class SearchInputTest : public test::SearchTest {
protected:
    // The page and the history must exist before makeView, which hands plain pointers to both to
    // the input controller.
    void SetUp() override {
        test::SearchTest::SetUp();
        page = std::make_unique<ContentSearchPage>(*controller);
        history = std::make_unique<SearchHistory>(SearchHistoryDeps{&clock, {}});
        history->load();
        makeView();
    }
    // The reverse of the building order: the window owns the view, the view refers to the input
    // controller, and that one points to the history and the page.
    void TearDown() override {
        window.reset();
        input.reset();
        history.reset();
        page.reset();
        test::SearchTest::TearDown();
    }
    // Can be called again within a test to get a box for another list filter, which the callback
    // keeps by value. The old window goes first because its view still refers to the old input
    // controller. The view and the other field belong to the window, so pointers to them from
    // before the call are dead.
    void makeView(ElementEvent filter = ElementEvent::mainBtn) {
        window.reset();
        input = std::make_unique<SearchInputController>(SearchInputDeps{
            page.get(), history.get(), &clock, [this](PointActionType t) { points << int(t); }});
        window = std::make_unique<QWidget>();
        window->resize(700, 600);
        SearchInputView::Options o;
        o.openDialogs = [this] { return dialogs; };
        o.listFilter = [filter] { return filter; };
        // This fixed time decides the month the calendar opens on and the end of a quick range. It
        // does not follow the fake clock, so advancing that leaves the expected dates unchanged.
        o.now = [] { return QDateTime(QDate(2024, 5, 15), QTime(15, 30, 10)); };
        view = new SearchInputView(*input, o, window.get());
        view->setGeometry(10, 10, 260, 36);
        // A second field to take the focus away: the history opens when the box gains focus, so a
        // box that already has it must lose it first.
        other = new QLineEdit(window.get());
        other->setGeometry(300, 10, 100, 30);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // The old text is selected so that typed text replaces it. The 200 ms afterwards run the work
    // that is due by then and give successive entries different times, on which the history's
    // order rests.
    void searchFor(const QString& text) {
        view->field()->setFocus();
        view->field()->selectAll();
        QTest::keyClicks(view->field(), text);
        QTest::keyClick(view->field(), Qt::Key_Return);
        clock.advance(200);
    }
    // Newest first, the same order as the history's own list, so the two can be compared directly.
    // Times are stored as text, hence the cast: as text "999" would sort above "1000". A failed
    // query reads as an empty list.
    QStringList storedTexts(const QString& user = "u1") {
        QStringList out;
        for (const auto& r : store()
                                 .select("SELECT content FROM TABLE_SEARCH_LIST WHERE userId = ? ORDER BY "
                                         "CAST(create_time AS INTEGER) DESC",
                                         {user})
                                 .value_or(db::Rows{})) {
            out << r.value("content").toString();
        }
        return out;
    }
    // Writes the row behind the history's back, so a test must call history->load() before the
    // entry shows there.
    void storeEntry(const QString& text, const QString& user, qint64 ms) {
        ASSERT_TRUE(store()
                        .insertNote("TABLE_SEARCH_LIST", db::RowMap{{"content", text},
                                                                    {"userId", user},
                                                                    {"create_time", QString::number(ms)}})
                        .ok());
    }
    // Sends the application's press event without pressing a widget. The view also gets this event
    // for presses inside its panel and has to tell them apart, so tests press a panel widget first
    // when they mean an inside press.
    void pressOutside() { emitEvent(bus::appCloseSearchLimitDialog); }

    // In milliseconds, while the notes' create_time is in seconds. It lies later than the
    // 1'600'000'... times given to stored entries, so an entry recorded during a test sorts in
    // front of them.
    test::FakeClock clock{1'715'000'000'000};
    test::RecordingToastNotifier toasts;
    std::unique_ptr<ContentSearchPage> page;
    std::unique_ptr<SearchHistory> history;
    std::unique_ptr<SearchInputController> input;
    std::unique_ptr<QWidget> window;
    SearchInputView* view = nullptr;
    QLineEdit* other = nullptr;
    int dialogs = 0;
    QList<int> points;
};

// The four searches a, banana, "  a" and a leave three entries: the second "a" moves the first one
// to the front instead of adding a copy. The stored rows must agree, so the move has to reach the
// table's times and not just the list in memory.
TEST_F(SearchInputTest, EnterRecordsAndARepeatMovesToTheFront) {
    storeNote("n1", 1714500000, db::RowMap{{"searchStr", "apple pie"}});
    storeNote("n2", 1714500100, db::RowMap{{"searchStr", "banana"}});
    searchFor("a");
    EXPECT_EQ(controller->searchText(), "a");
    searchFor("banana");
    ASSERT_EQ(controller->contentList().size(), 1);
    EXPECT_EQ(controller->contentList()[0].unique_id, "n2");
    // Leading spaces count: "  a" is an entry of its own.
    searchFor("  a");
    searchFor("a");
    EXPECT_EQ(history->texts(), (QStringList{"a", "  a", "banana"}));
    EXPECT_EQ(storedTexts(), (QStringList{"a", "  a", "banana"}));
    // Typing alone searches nothing; Enter on an empty box reloads without recording.
    searchFor("");
    EXPECT_EQ(history->texts().size(), 3);
    EXPECT_TRUE(points.contains(int(PointActionType::search)));
}

TEST_F(SearchInputTest, AStoredTextOlderThanTheLoadedTenChangesNothing) {
    // Eleven rows one second apart, one more than the history loads. t10 to t1 are kept and t0
    // stays in the table alone, so searching for it meets a row that the loaded list does not
    // know.
    for (int i = 0; i <= 10; ++i) {
        storeEntry(QStringLiteral("t%1").arg(i), "u1", 1'600'000'000'000 + i * 1000);
    }
    history->load();
    ASSERT_EQ(history->texts().size(), 10);
    EXPECT_EQ(history->texts().first(), "t10");
    EXPECT_FALSE(history->texts().contains("t0"));
    const auto before =
        store().select("SELECT create_time FROM TABLE_SEARCH_LIST WHERE content = 't0'")->first();
    searchFor("t0");
    EXPECT_EQ(history->texts().first(), "t10");
    EXPECT_EQ(history->texts().size(), 10);
    EXPECT_EQ(store()
                  .select("SELECT create_time FROM TABLE_SEARCH_LIST WHERE content = 't0'")
                  ->first()
                  .value("create_time"),
              before.value("create_time"));
    // Still the eleven rows from the loop: the search for t0 added no second row, and the check
    // above shows that it left the old time alone.
    EXPECT_EQ(store().select("SELECT count(*) AS n FROM TABLE_SEARCH_LIST")->first().value("n").toInt(), 11);
}

TEST_F(SearchInputTest, ClearAllRemovesOnlyThisUsersRows) {
    storeEntry("mine", "u1", 1'600'000'000'000);
    storeEntry("theirs", "u2", 1'600'000'000'000);
    history->load();
    EXPECT_EQ(history->texts(), QStringList{"mine"});  // another user's entry never shows
    other->setFocus();
    view->field()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return view->historyPopup() != nullptr; }));
    SearchHistoryPopup* popup = view->historyPopup();
    // Clear-all is an area of the popup and not a widget of its own, so the click goes to the
    // popup at that rectangle's centre.
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->clearAllRect().center());
    EXPECT_TRUE(history->isEmpty());
    EXPECT_TRUE(storedTexts("u1").isEmpty());
    EXPECT_EQ(storedTexts("u2"), QStringList{"theirs"});
    EXPECT_EQ(popup->height(), SearchHistoryPopup::kHeaderHeight + 20);  // the header and the gap
    // With the history now empty, focusing the box again must open nothing. The focus has to leave
    // first and the clock to move on, so that the popup from before is gone and cannot be mistaken
    // for a new one.
    other->setFocus();
    clock.advance(200);
    view->field()->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(view->historyPopup(), nullptr);
}

// Entries belong to a user id, so without a current user both record and clear report failure, and
// the table stays empty.
TEST_F(SearchInputTest, NobodySignedInRecordsNothing) {
    db::DbCurrentUser::install(nullptr);
    SearchHistory none(SearchHistoryDeps{&clock, {}});
    EXPECT_FALSE(none.record("x").ok());
    EXPECT_FALSE(none.clear().ok());
    EXPECT_EQ(store().select("SELECT count(*) AS n FROM TABLE_SEARCH_LIST")->first().value("n").toInt(), 0);
}

TEST_F(SearchInputTest, AHistoryRowFillsTheBoxAndReloadsWithoutReordering) {
    storeNote("n1", 1714500000, db::RowMap{{"searchStr", "older"}});
    storeEntry("older", "u1", 1'600'000'000'000);
    storeEntry("newer", "u1", 1'600'000'001'000);
    history->load();
    other->setFocus();
    view->field()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return view->historyPopup() != nullptr; }));
    SearchHistoryPopup* popup = view->historyPopup();
    // Row 1 is "older", since rows run from newest to oldest. A press without a release is enough
    // to choose it, and the choice searches without recording: otherwise "older" would move to the
    // front.
    QTest::mousePress(popup, Qt::LeftButton, {}, popup->rowRect(1).center());
    EXPECT_EQ(view->field()->text(), "older");
    EXPECT_EQ(controller->searchText(), "older");
    ASSERT_EQ(controller->contentList().size(), 1);
    EXPECT_EQ(history->texts(), (QStringList{"newer", "older"}));
    QApplication::processEvents();
    EXPECT_EQ(view->historyPopup(), nullptr);
}

TEST_F(SearchInputTest, ClearButtonFollowsTheTextAndDropsTheConditions) {
    EXPECT_FALSE(view->clearButton()->isVisible());
    view->field()->setFocus();
    QTest::keyClicks(view->field(), "x");
    EXPECT_TRUE(view->clearButton()->isVisible());
    QTest::keyClick(view->field(), Qt::Key_Backspace);
    EXPECT_FALSE(view->clearButton()->isVisible());
    QTest::keyClicks(view->field(), "xy");
    // Clearing does more than empty the field: the box loses the focus, and the page's search text
    // goes too.
    QTest::mouseClick(view->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(view->field()->text().isEmpty());
    EXPECT_FALSE(view->field()->hasFocus());
    EXPECT_TRUE(page->searchText().isEmpty());
}

TEST_F(SearchInputTest, QuickSearchFocusesTheBoxUnlessADialogIsOpen) {
    // An entry is needed for the last check, because an empty history opens no popup.
    storeEntry("one", "u1", 1'600'000'000'000);
    history->load();
    other->setFocus();
    dialogs = 1;
    emitEvent(bus::quickSearch);
    EXPECT_TRUE(other->hasFocus());
    dialogs = 0;
    emitEvent(bus::quickSearch);
    EXPECT_TRUE(view->field()->hasFocus());
    EXPECT_NE(view->historyPopup(), nullptr);  // the focus rule opens the history
}

// The press event follows presses inside the panel as well, and the panel must survive those,
// including one in its calendar. Advancing 150 ms ends the time in which an earlier inside press
// still counts, so the last event is taken as a press outside. That closes the panel unapplied and
// empties the text in both the box and the page.
TEST_F(SearchInputTest, PanelStaysOpenForAPressInsideAndAPressOutsideDropsItAndTheText) {
    view->field()->setFocus();
    QTest::keyClicks(view->field(), "abc");
    QTest::mouseClick(view->filterButton(), Qt::LeftButton);
    SearchFilterPanel* panel = view->filterPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(view->filterButton()->isEnabled());
    // The panel's own toggle and the calendar are inside.
    QTest::mouseClick(panel->noTagToggle(), Qt::LeftButton);
    pressOutside();
    EXPECT_NE(view->filterPanel(), nullptr);
    clock.advance(150);
    QTest::mouseClick(panel->dateRow(), Qt::LeftButton);
    ASSERT_NE(panel->calendar(), nullptr);
    QTest::mousePress(panel->calendar(), Qt::LeftButton, {}, QPoint(5, 300));
    pressOutside();
    EXPECT_NE(view->filterPanel(), nullptr);
    clock.advance(150);
    pressOutside();
    QApplication::processEvents();
    EXPECT_EQ(view->filterPanel(), nullptr);
    EXPECT_TRUE(view->field()->text().isEmpty());
    EXPECT_TRUE(page->searchText().isEmpty());
    EXPECT_TRUE(view->filterButton()->isVisible());
}

// An empty submit gives a message and leaves the panel open. One toggle is condition enough: the
// start date stays 0, which stands for no date. Once applied, the exit button takes the filter
// button's place, and a press outside no longer drops anything; the exit button does.
TEST_F(SearchInputTest, SubmitWithoutConditionWarnsAndAToggleAloneApplies) {
    QTest::mouseClick(view->filterButton(), Qt::LeftButton);
    SearchFilterPanel* panel = view->filterPanel();
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(panel->searchButton(), Qt::LeftButton);
    ASSERT_FALSE(toasts.calls.empty());
    EXPECT_TRUE(toasts.calls.back().contains("请选择至少一个查询条件"));
    EXPECT_NE(view->filterPanel(), nullptr);

    QTest::mouseClick(panel->noTagToggle(), Qt::LeftButton);
    QTest::mouseClick(panel->searchButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(view->filterPanel(), nullptr);
    EXPECT_TRUE(page->noTagCondition());
    EXPECT_FALSE(page->noFolderCondition());
    EXPECT_EQ(page->conditionStart(), 0);
    EXPECT_TRUE(view->exitButton()->isVisible());
    EXPECT_FALSE(view->filterButton()->isVisible());
    // Once applied, a press elsewhere in the window keeps the filter.
    clock.advance(150);
    pressOutside();
    EXPECT_TRUE(page->noTagCondition());
    QTest::mouseClick(view->exitButton(), Qt::LeftButton);
    EXPECT_FALSE(page->noTagCondition());
    EXPECT_TRUE(view->filterButton()->isVisible());
}

// The tag list hides the no-tag toggle, the folder list hides the no-folder toggle, and the main
// list shows both.
TEST_F(SearchInputTest, ToggleShownDependsOnThePagesListFilter) {
    struct Case {
        ElementEvent filter;
        bool noTag;
        bool noFolder;
    };
    for (const Case& c :
         {Case{ElementEvent::tagListBtn, false, true}, Case{ElementEvent::folderBtn, true, false},
          Case{ElementEvent::mainBtn, true, true}}) {
        makeView(c.filter);
        QTest::mouseClick(view->filterButton(), Qt::LeftButton);
        ASSERT_NE(view->filterPanel(), nullptr);
        EXPECT_EQ(view->filterPanel()->noTagToggle()->isVisible(), c.noTag);
        EXPECT_EQ(view->filterPanel()->noFolderToggle()->isVisible(), c.noFolder);
    }
}

// The second day may lie before the first: tapping 7 and then 1 May gives 1 to 7 May. Tapping the
// 7th twice does not make a one-day range; the hint stays until another day is chosen, which then
// closes the calendar.
TEST_F(SearchInputTest, PickingSevenThenOneMayGivesTheWholeDaysInLocalTime) {
    QTest::mouseClick(view->filterButton(), Qt::LeftButton);
    SearchFilterPanel* panel = view->filterPanel();
    QTest::mouseClick(panel->dateRow(), Qt::LeftButton);
    DateRangeCalendarView* cal = panel->calendar();
    ASSERT_NE(cal, nullptr);
    EXPECT_EQ(cal->picker().monthTitle(), "2024-05");
    QTest::mouseClick(cal, Qt::LeftButton, {}, cal->dayRect(QDate(2024, 5, 7)).center());
    EXPECT_TRUE(cal->hintShown());
    // The same day again: still waiting.
    QTest::mouseClick(cal, Qt::LeftButton, {}, cal->dayRect(QDate(2024, 5, 7)).center());
    EXPECT_TRUE(cal->hintShown());
    QTest::mouseClick(cal, Qt::LeftButton, {}, cal->dayRect(QDate(2024, 5, 1)).center());
    QApplication::processEvents();
    EXPECT_EQ(panel->calendar(), nullptr);
    EXPECT_EQ(panel->startText(), "2024-05-01");
    EXPECT_EQ(panel->endText(), "2024-05-07");
    // Opening again shows the range marked.
    QTest::mouseClick(panel->dateRow(), Qt::LeftButton);
    ASSERT_NE(panel->calendar(), nullptr);
    EXPECT_EQ(panel->calendar()->picker().rangeStart(), QDate(2024, 5, 1));
    EXPECT_EQ(panel->calendar()->picker().rangeEnd(), QDate(2024, 5, 7));
    QTest::mouseClick(panel->dateRow(), Qt::LeftButton);
    QTest::mouseClick(panel->searchButton(), Qt::LeftButton);
    // The end is the last second of its day, so the range spans 604799 seconds, seven days less
    // one. The values hold because the fixture pins the time zone.
    EXPECT_EQ(page->conditionStart(), 1714492800);  // 2024-05-01 00:00:00 +08:00
    EXPECT_EQ(page->conditionEnd(), 1715097599);    // 2024-05-07 23:59:59 +08:00
}

// Quick range 2 counts back 90 days of 24 hours: from 15 May 2024 that is 15 days to 30 April, 30
// to 31 March, 31 to 29 February and 14 more to 15 February. Unlike tapped days, it keeps the time
// 15:30:10 at both ends and is not widened to whole days.
TEST_F(SearchInputTest, QuickRangeGoesBackNinetyTimesTwentyFourHoursAndClearResets) {
    QTest::mouseClick(view->filterButton(), Qt::LeftButton);
    SearchFilterPanel* panel = view->filterPanel();
    QTest::mouseClick(panel->dateRow(), Qt::LeftButton);
    DateRangeCalendarView* cal = panel->calendar();
    ASSERT_NE(cal, nullptr);
    QTest::mouseClick(cal, Qt::LeftButton, {}, cal->quickRangeRect(2).center());
    QApplication::processEvents();
    EXPECT_EQ(panel->calendar(), nullptr);
    const QDateTime now(QDate(2024, 5, 15), QTime(15, 30, 10));
    ASSERT_TRUE(panel->state().range.start && panel->state().range.end);
    EXPECT_EQ(*panel->state().range.end, now);
    EXPECT_EQ(panel->state().range.start->secsTo(now), 90 * 24 * 3600);
    EXPECT_EQ(panel->state().range.start->time(), QTime(15, 30, 10));
    EXPECT_EQ(panel->startText(), "2024-02-15");
    QTest::mouseClick(panel->clearButton(), Qt::LeftButton);
    EXPECT_EQ(panel->startText(), "开始日期");
    EXPECT_EQ(panel->endText(), "结束日期");
}

// A long press turns range selection off and drops the start set by the tap on the 3rd, so the tap
// on the 10th reports no range. The next long press turns it on and itself sets the start, so a
// single tap on the 14th completes 12 to 14 May.
TEST(DateRangePickerTest, LongPressSwitchesRangeSelectionOffAndOnAgain) {
    DateRangePicker p(QDate(2024, 5, 15), {});
    QList<SearchSelectDate> picked;
    QObject::connect(&p, &DateRangePicker::rangePicked, [&](const SearchSelectDate& r) { picked << r; });
    p.tap(QDate(2024, 5, 3));
    p.longPress(QDate(2024, 5, 9));
    EXPECT_FALSE(p.rangeStart());
    p.tap(QDate(2024, 5, 10));  // with range selection off: only the selected day
    EXPECT_EQ(p.selectedDay(), QDate(2024, 5, 10));
    EXPECT_TRUE(picked.isEmpty());
    p.longPress(QDate(2024, 5, 12));  // on again, starting a range there
    EXPECT_EQ(p.rangeStart(), QDate(2024, 5, 12));
    EXPECT_TRUE(p.waitingForSecond());
    p.tap(QDate(2024, 5, 14));
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0], DateRangePicker::boundsOf(QDate(2024, 5, 12), QDate(2024, 5, 14)));
    // The header rolls over the year.
    DateRangePicker q(QDate(2024, 1, 20), {});
    q.previousMonth();
    EXPECT_EQ(q.monthTitle(), "2023-12");
    // Changing the year keeps the month, so 2023-12 becomes 2024-12, and one month further crosses
    // into 2025.
    q.nextYear();
    EXPECT_EQ(q.monthTitle(), "2024-12");
    q.nextMonth();
    EXPECT_EQ(q.monthTitle(), "2025-01");
}

}  // namespace

namespace {

TEST_F(SearchInputTest, ScreenshotOfTheFilterPanelWithTheDatePicker) {
    window->resize(760, 520);
    QTest::mouseClick(view->filterButton(), Qt::LeftButton);
    SearchFilterPanel* panel = view->filterPanel();
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(panel->noFolderToggle(), Qt::LeftButton);
    QTest::mouseClick(panel->dateRow(), Qt::LeftButton);
    DateRangeCalendarView* cal = panel->calendar();
    ASSERT_NE(cal, nullptr);
    // One day only: a second, different day would complete the range and close the calendar before
    // the picture is taken.
    QTest::mouseClick(cal, Qt::LeftButton, {}, cal->dayRect(QDate(2024, 5, 6)).center());
    // Handling one layout request can post another for a parent or child widget, so a few rounds
    // let the sizes settle before they are read and drawn.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
    const QImage shot = window->grab().toImage();
    // mapTo needs the window to be an ancestor of the widget, so this works for the panel and the
    // calendar only while they are placed inside the window and not as windows of their own.
    const auto inWindow = [&](QWidget* w) { return QRect(w->mapTo(window.get(), QPoint()), w->size()); };
    // The panel over the window: its toggle, its date row and the calendar with its days drawn.
    EXPECT_FALSE(test::shots::isBlank(shot, inWindow(panel))) << "the panel is drawn";
    EXPECT_FALSE(test::shots::isBlank(shot, inWindow(panel->noFolderToggle()))) << "the toggle is drawn";
    EXPECT_FALSE(test::shots::isBlank(shot, inWindow(cal))) << "the calendar is drawn";
    // dayRect is relative to the calendar, so it has to be moved by the calendar's place in the
    // window before it fits the picture.
    EXPECT_FALSE(test::shots::isBlank(
        shot, cal->dayRect(QDate(2024, 5, 6)).translated(cal->mapTo(window.get(), QPoint()))))
        << "the chosen day is drawn";
    EXPECT_TRUE(test::shots::saveForReview(shot, "search_filter_panel.png"));
}

}  // namespace
