/*
 * Checks the left panel in two halves. The first covers its width and its expanded state: events
 * on a bus and shared width values go in, and clamped, published and stored values come out. The
 * second covers the note counts shown in its menu, which are recounted after a debounce when notes
 * or the page's filter change, either directly or through a reader off the UI thread. Time comes
 * from a fake clock in the second half, so a test has to advance it before a debounced count can
 * run.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "db/note_store_reader.h"
#include "db/store_fixture.h"
#include "foundation/event_names.h"
#include "foundation/key_value_store.h"
#include "notes/left_panel/content_left_controller.h"
#include "notes/left_panel/left_panel_state.h"
#include "platform/secret_protector.h"
#include "support/fake_clock.h"
#include "support/test_support.h"

using namespace vorlen;
using left_panel::ContentLeftController;
using left_panel::LeftPanelState;

// The panel state stands alone here, with its own bus, widths and key-value store. A test calls
// makeState itself, so that it can store values first or choose another window width.
class LeftPanelStateTest : public ::testing::Test {
protected:
    void SetUp() override { openStore(); }
    void openStore() {
        kv = std::make_unique<KeyValueStore>(dir.filePath("kv.json"), nullptr);
        kv->open();
    }
    /// The window restarts: the store is written and read again, the panel built anew.
    void restart() {
        // The old panel goes before the store it refers to is replaced. The flush puts pending
        // values on disk, where the reopened store finds them. The bus and the shared widths are
        // kept, and the new panel gets the default window width of 1200.
        state.reset();
        ASSERT_TRUE(kv->flush());
        openStore();
        makeState();
    }
    void makeState(double windowWidth = 1200) {
        state = std::make_unique<LeftPanelState>(*kv, bus, widths);
        state->setWindowWidth(windowWidth);
    }
    QTemporaryDir dir;
    EventBus bus;
    left_panel::PanelWidths widths;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<LeftPanelState> state;
};

TEST_F(LeftPanelStateTest, OpensExpandedAt251AndPublishesItsWidth) {
    makeState();
    EXPECT_EQ(state->width(), 251.0);
    EXPECT_TRUE(state->expanded());
    EXPECT_EQ(widths.leftPanelWidth.value(), 251.0);
    // Window 1200: 1200 - 400 - 64 - 10 = 726; with the assistant open it is smaller.
    EXPECT_EQ(state->maxWidth(), 726.0);
    widths.assistantPanelWidth.setValue(300);
    // 726 - 300 = 426.
    EXPECT_EQ(state->maxWidth(), 426.0);
    widths.assistantPanelWidth.setValue(900);
    // 726 - 900 is negative, so the lower limit of 200 applies.
    EXPECT_EQ(state->maxWidth(), 200.0);
    state->unmount();
    EXPECT_EQ(state->maxWidth(), 200.0);
}

TEST_F(LeftPanelStateTest, DragClampsToItsLimitsAndWideningWaitsForRoom) {
    makeState();
    widths.contentRightTopWidth.setValue(600);
    // Each step starts from the width the previous one left, so the order of the rows matters.
    struct Step {
        double topBar;
        double dx;
        bool accepted;
        double width;
    };
    // Traced from the starting width of 251: 1251 is cut to 726, -1274 is raised to 200, and 50
    // more gives 250. At a notes area of 405 a step of 10 or 0 is refused, while -30 gives 220; at
    // 406 widening is allowed again and gives 230.
    const Step steps[] = {
        {600, 1000, true, 726},                          // clamped to the maximum
        {600, -2000, true, 200},                         // and to the minimum
        {600, 50, true, 250},    {405, 10, false, 250},  // the notes area is too narrow to widen
        {405, 0, false, 250},    {405, -30, true, 220},  // shrinking always works
        {406, 10, true, 230},
    };
    for (const Step& s : steps) {
        widths.contentRightTopWidth.setValue(s.topBar);
        EXPECT_EQ(state->dragUpdate(s.dx), s.accepted) << s.topBar << " " << s.dx;
        EXPECT_EQ(state->width(), s.width) << s.topBar << " " << s.dx;
        // A refused step still belongs to the drag, so the flag stays set until dragEnd.
        EXPECT_TRUE(widths.isLeftPanelDragging.value());
    }
    EXPECT_FALSE(kv->contains(LeftPanelState::kWidthKey));  // once per drag, at its end
    state->dragEnd();
    EXPECT_FALSE(widths.isLeftPanelDragging.value());
    EXPECT_EQ(kv->get(LeftPanelState::kWidthKey).toDouble(), 230.0);
    EXPECT_EQ(widths.leftPanelWidth.value(), 230.0);
}

TEST_F(LeftPanelStateTest, ANarrowWindowShrinksThePanelThenCollapsesIt) {
    makeState(1000);
    widths.contentRightTopWidth.setValue(600);
    // 251 + 200 = 451, which is under the limit of 1000 - 474 = 526.
    ASSERT_TRUE(state->dragUpdate(200));
    state->dragEnd();
    ASSERT_EQ(state->width(), 451.0);
    // Makes the notes area narrow, the condition under which the window events below act on the
    // panel.
    widths.contentRightTopWidth.setValue(400);
    emitEvent(bus::appChangeWindowSize, 800.0, bus);  // 800 - 474 = 326
    EXPECT_EQ(state->width(), 326.0);
    // A resize stores the new width at once, unlike a drag, which stores it at its end.
    EXPECT_EQ(kv->get(LeftPanelState::kWidthKey).toDouble(), 326.0);
    EXPECT_TRUE(state->expanded());
    emitEvent(bus::appChangeWindowSize, 600.0, bus);
    // 600 - 474 = 126 lies below the minimum, so the panel stops at 200. The resize that gets it
    // there does not collapse it yet.
    EXPECT_EQ(state->width(), 200.0);
    EXPECT_TRUE(state->expanded());

    // While the edge is dragged the panel does not collapse itself.
    state->dragUpdate(-1);
    emitEvent(bus::appDragWindowSize, false, bus);
    EXPECT_TRUE(state->expanded());
    state->dragEnd();

    // Created only now, so that it counts the collapse and nothing before it.
    QSignalSpy collapsed(state.get(), &LeftPanelState::expandedChanged);
    emitEvent(bus::appDragWindowSize, false, bus);
    EXPECT_FALSE(state->expanded());
    EXPECT_EQ(collapsed.count(), 1);
    // A collapsed panel publishes 0, so its neighbours can use the whole space.
    EXPECT_EQ(widths.leftPanelWidth.value(), 0.0);
    // The default of true makes a missing value fail the check: false has to have been stored.
    EXPECT_EQ(kv->get(LeftPanelState::kExpandKey).toBool(true), false);
}

// A resize's event can come before the view has told the window's new width: the limit is the
// event's width, not the one told before.
TEST_F(LeftPanelStateTest, TheResizedWindowsWidthBoundsThePanel) {
    makeState(1000);
    widths.contentRightTopWidth.setValue(400);
    emitEvent(bus::appChangeWindowSize, 1200.0, bus);  // 1200 - 474 = 726, not 1000's 526
    // The panel does not only shrink. With a narrow notes area it takes the whole limit, growing
    // here from 251 to 726.
    EXPECT_EQ(state->width(), 726.0);
    EXPECT_EQ(state->maxWidth(), 726.0);
    widths.assistantPanelWidth.setValue(330);
    emitEvent(bus::appChangeWindowSize, 1040.0, bus);  // 1040 - 474 - 330 = 236
    EXPECT_EQ(state->width(), 236.0);
}

TEST_F(LeftPanelStateTest, ExpandRequestsAreIgnoredWhileDraggingAndBothValuesSurviveARestart) {
    makeState();
    widths.contentRightTopWidth.setValue(700);
    // 251 + 40 = 291, the width expected after the restart.
    state->dragUpdate(40);
    emitEvent(bus::appLeftMenuExpand, false, bus);
    EXPECT_TRUE(state->expanded());
    // The request made during the drag is dropped, not kept for later: neither the state nor the
    // store changes.
    EXPECT_FALSE(kv->contains(LeftPanelState::kExpandKey));
    state->dragEnd();
    emitEvent(bus::appLeftMenuExpand, false, bus);
    EXPECT_FALSE(state->expanded());

    restart();
    EXPECT_FALSE(state->expanded());
    // The collapsed panel keeps its own width and only publishes 0, so expanding it brings 291
    // back.
    EXPECT_EQ(state->width(), 291.0);
    EXPECT_EQ(widths.leftPanelWidth.value(), 0.0);
    emitEvent(bus::appLeftMenuExpand, true, bus);
    EXPECT_TRUE(state->expanded());
    EXPECT_EQ(widths.leftPanelWidth.value(), 291.0);
}

TEST_F(LeftPanelStateTest, AStoredWidthAboveTheMaximumIsShownUntilTheNextStep) {
    kv->put(LeftPanelState::kWidthKey, 900.0);
    makeState(1000);
    EXPECT_EQ(state->width(), 900.0);
    widths.contentRightTopWidth.setValue(600);
    state->dragUpdate(-1);
    // The step starts from the stored 900: 899 is over the limit of 1000 - 474 = 526 and is cut to
    // it.
    EXPECT_EQ(state->width(), 526.0);
}

// Wraps the real count query in a function that counts its calls and keeps the last filter, so a
// test can check both how often the panel counts and what it asks for.
class ContentLeftControllerTest : public test::StoreTest {
protected:
    void SetUp() override {
        Clock::setInstance(&clock);
        StoreTest::SetUp();
        store().useEventBus();
        page = std::make_unique<notes::ContentController>(notes::ContentControllerDeps{});
        left = std::make_unique<ContentLeftController>(left_panel::ContentLeftDeps{
            *page, eventBus(), clock, [] { return QStringLiteral("u1"); },
            [this](const db::NoteListFilter& f, const QString& user) {
                ++queries;
                lastFilter = f;
                return db::NoteListActionHelper::instance().countNoteAllType(f, user);
            }});
        left->start();
        // start() counts at once, so the tests measure from zero after it.
        queries = 0;  // the count of the empty store that start runs at once
    }
    void TearDown() override {
        // The panel controller refers to the page, so it has to go first.
        left.reset();
        page.reset();
        StoreTest::TearDown();
        Clock::setInstance(nullptr);
    }
    // Writes through the store, whose change events are what set off a recount. The note belongs
    // to u1, the user the controller counts for.
    void addNote(const QString& uid, const QString& type, int collect = 0, int todo = 0) {
        ASSERT_TRUE(
            store()
                .execute("INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, status, type, is_archive, "
                         "is_collect, is_todo, content) VALUES (?, ?, 'u1', 1, ?, 0, ?, ?, '[]')",
                         {uid, uid, type, collect, todo})
                .ok());
    }
    test::FakeClock clock;
    std::unique_ptr<notes::ContentController> page;
    std::unique_ptr<ContentLeftController> left;
    int queries = 0;
    db::NoteListFilter lastFilter;
};

TEST_F(ContentLeftControllerTest, ABurstOfNoteChangesRunsOneCountQuery) {
    QSignalSpy changed(left.get(), &ContentLeftController::noteCountsChanged);
    addNote("a", "1");
    clock.advance(200);
    addNote("b", "1", 1);
    clock.advance(200);
    left->initDBLen();
    // The changes come at 0, 200 and 400 ms, and each restarts the 500 ms wait. At 899 ms nothing
    // has run yet; at 900 ms the single query runs.
    clock.advance(499);
    EXPECT_EQ(queries, 0);
    clock.advance(1);
    EXPECT_EQ(queries, 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(left->noteCounts().totalCount, 2);
    EXPECT_EQ(left->noteCounts().collectCount, 1);
    // Other tables do not count.
    emitEvent(bus::dbDataChange, QVariantMap{{"table", "TABLE_TAG_LIST"}});
    clock.advance(600);
    EXPECT_EQ(queries, 1);
}

// A window started on a store that holds notes shows their counts with its first frame, before
// any debounced refresh: the first sync's writes keep restarting that one.
TEST_F(ContentLeftControllerTest, StartCountsTheStoreAtOnce) {
    addNote("a", "1");
    addNote("b", "1", 1);
    addNote("c", "2");
    // Replaces the controller from SetUp with one that has not started yet. The count function is
    // null, so the controller does the counting by itself.
    left = std::make_unique<ContentLeftController>(
        left_panel::ContentLeftDeps{*page, eventBus(), clock, [] { return QStringLiteral("u1"); }, nullptr});
    QSignalSpy changed(left.get(), &ContentLeftController::noteCountsChanged);
    left->start();
    // The clock has not moved since start(), so this count did not wait for the debounce.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(left->noteCounts().totalCount, 3);
    EXPECT_EQ(left->noteCounts().noteTotal, 3);
    EXPECT_EQ(left->noteCounts().collectCount, 1);
    // A write during the debounce still counts once it has passed.
    addNote("d", "1");
    EXPECT_EQ(left->noteCounts().totalCount, 3);
    clock.advance(500);
    EXPECT_EQ(left->noteCounts().totalCount, 4);
}

TEST_F(ContentLeftControllerTest, SearchStatisticsReplaceThePerTypeCountsButNotTheMenuCounts) {
    addNote("a", "1", 1, 1);
    addNote("b", "2");
    TypeStats stats;
    // Every value is different, so two fields that were swapped on the way would show.
    stats.totalCount = 40;
    stats.textCount = 11;
    stats.imageCount = 12;
    stats.videoCount = 13;
    stats.fileCount = 14;
    stats.voiceCount = 15;
    stats.locationCount = 16;
    stats.richTextCount = 17;
    left->initDBLen();
    // Both requests fall into one debounce and lead to one query; the statistics given with the
    // second one are still applied to its result.
    left->initDBLen(stats);
    clock.advance(500);
    EXPECT_EQ(queries, 1);
    const db::NoteCountModel& c = left->noteCounts();
    EXPECT_EQ(c.noteTotal, 40);
    EXPECT_EQ(c.textCount, 11);
    EXPECT_EQ(c.imageCount, 12);
    EXPECT_EQ(c.videoCount, 13);
    EXPECT_EQ(c.fileCount, 14);
    EXPECT_EQ(c.voiceCount, 15);
    EXPECT_EQ(c.locationCount, 16);
    // The rich text count arrives in longNote, the one field whose name does not follow its
    // source.
    EXPECT_EQ(c.longNote, 17);
    EXPECT_EQ(c.totalCount, 2);
    EXPECT_EQ(c.collectCount, 1);
    EXPECT_EQ(c.todoCount, 1);
}

TEST_F(ContentLeftControllerTest, CountsFollowThePagesFilter) {
    addNote("a", "1", 1);
    page->itemCallBack(notes::ElementEvent::needBtn);
    // Lets anything the page has queued be delivered before the clock moves, so the change of
    // filter falls inside the debounce.
    QCoreApplication::processEvents();
    clock.advance(500);
    EXPECT_TRUE(lastFilter.isCollect);
    EXPECT_TRUE(lastFilter.is_archive);
    EXPECT_FALSE(lastFilter.tagName);
    page->tagSelect(TagList{.name = QStringLiteral("t")});
    clock.advance(500);
    EXPECT_EQ(lastFilter.tagName, "t");
    // Choosing a tag replaces the collect filter; the two are not combined.
    EXPECT_FALSE(lastFilter.isCollect);
    EXPECT_EQ(queries, 2);
    // After close() a write to the store must not start another count, so the number of queries
    // stays at 2.
    left->close();
    addNote("b", "1");
    clock.advance(500);
    EXPECT_EQ(queries, 2);
}

// With the store's reader every count runs there, the first one and those under a search text:
// the UI thread goes on and the same counts arrive; an older request's answer is dropped.
TEST_F(ContentLeftControllerTest, CountsUnderASearchTextComeFromTheReader) {
    // Three of the five notes contain the search text and two contain "other", so the three
    // possible answers, 5, 3 and 2, can be told apart.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(
            store()
                .execute("INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, status, type, is_archive, "
                         "searchStr, content) VALUES (?, ?, 'u1', 1, '1', 0, ?, '[]')",
                         {QStringLiteral("s%1").arg(i), QStringLiteral("s%1").arg(i),
                          i < 3 ? QStringLiteral("会议 %1").arg(i) : QStringLiteral("other")})
                .ok());
    }
    // Declared before the controller that uses it, so it is destroyed after it.
    db::NoteStoreReader reader(store());
    left_panel::ContentLeftDeps deps{*page, eventBus(), clock, [] { return QStringLiteral("u1"); }};
    deps.reader = &reader;
    ContentLeftController offThread(deps);
    QList<qint64> shown;  // every text count the panel was given
    QObject::connect(&offThread, &ContentLeftController::noteCountsChanged, &offThread,
                     [&] { shown << offThread.noteCounts().textCount; });
    offThread.start();
    EXPECT_TRUE(shown.isEmpty()) << "the first count runs off the UI thread too";
    ASSERT_TRUE(test::waitUntil([&] { return shown == QList<qint64>{5}; }, 30000));
    shown.clear();
    QSignalSpy changed(&offThread, &ContentLeftController::noteCountsChanged);
    page->setSearchBoxText(QStringLiteral("会议"));
    page->refreshPage();
    clock.advance(500);
    // The debounce has passed and the query has been handed over, but its answer needs the event
    // loop, which has not run since.
    EXPECT_EQ(changed.count(), 0) << "the count runs off the UI thread";
    ASSERT_TRUE(test::waitUntil([&] { return changed.count() == 1; }, 30000));
    EXPECT_EQ(offThread.noteCounts().textCount, 3);
    db::NoteListFilter searched;
    searched.searchText = QStringLiteral("会议");
    searched.is_archive = false;
    // The count through the reader has to match the direct one in every field, so the same filter
    // is built by hand and the two are compared as JSON.
    EXPECT_EQ(
        offThread.noteCounts().toJson(),
        db::NoteListActionHelper::instance().countNoteAllType(searched, QStringLiteral("u1"))->toJson());

    // A search, then the search box emptied before its answer: the empty box's counts stay.
    page->setSearchBoxText(QStringLiteral("other"));
    page->refreshPage();
    clock.advance(500);
    page->setSearchBoxText(QString());
    page->refreshPage();
    clock.advance(500);
    ASSERT_TRUE(test::waitUntil([&] { return offThread.noteCounts().textCount == 5; }, 30000));
    // Blocks until a further request to the reader is done, then lets the event loop deliver. A
    // late answer for "other" has thus had its chance to arrive before the check.
    reader.total({QStringLiteral("SELECT 1 AS total"), {}}).waitForFinished();
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(offThread.noteCounts().textCount, 5) << "the search's late answer is dropped";
    // An answer for "other" would have added a 2 to this list.
    EXPECT_EQ(shown, (QList<qint64>{3, 5})) << "the answer for \"other\" was never shown";
}
