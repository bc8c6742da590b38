// The book and theme detail pages in the composed window against the local service: a tapped
// book or theme opens its page, which lists its notes as cards, takes new notes in its composer
// (filed into the book, joining the theme) and follows notes changed elsewhere.
#include <QClipboard>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QToolButton>

#include "account/user_info_manager.h"
#include "app/discovery_detail_wiring.h"
#include "app/discovery_page_wiring.h"
#include "controls/ui/refresh_control.h"
#include "controls/ui/route_navigator.h"
#include "db/db_manager.h"
#include "discovery/book_detail_logic.h"
#include "discovery/book_helpers.h"
#include "discovery/discovery_page_controller.h"
#include "discovery/theme_detail_logic.h"
#include "discovery/theme_manager.h"
#include "discovery/ui/book_detail_page.h"
#include "discovery/ui/book_list_page.h"
#include "discovery/ui/cover_grid_view.h"
#include "discovery/ui/detail_page_parts.h"
#include "discovery/ui/discovery_page.h"
#include "discovery/ui/select_note_to_add_theme.h"
#include "discovery/ui/select_symbol_sheet.h"
#include "discovery/ui/theme_add_or_edit_page.h"
#include "discovery/ui/theme_detail_page.h"
#include "discovery/ui/theme_list_page.h"
#include "discovery/ui/theme_select_bottom_sheet.h"
#include "discovery_fixture.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/data_paths.h"
#include "foundation/theme.h"
#include "local_service/routes/book_state.h"
#include "local_service/routes/search_state.h"
#include "local_service/routes/theme_state.h"
#include "models/note_context_provider.h"
#include "notes/cards/card_operations.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/inline_edit/ui/edit_content.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/operations/content_list_controller.h"
#include "notes/ui/note_list_view.h"
#include "notes_page_fixture.h"
#include "shell/ui/navigation_rail.h"
#include "support/screenshot_checks.h"
#include "support/service_round_trip.h"
#include "window_buttons_probe.h"

#include <QPushButton>

using namespace vorlen;

namespace {

// The cases compare three views of the same notes: what the window lists, what the local store
// holds, and what the service accepted. The helpers here read the last two and drive the pages by
// mouse and keyboard, so most results arrive later and have to be awaited by the caller.
class DiscoveryDetailTest : public DiscoveryWindowTest {
protected:
    /// Whether the list shows `n` notes, the store holds them all and the window's start is
    /// over, awaited: the cases read the stored notes of a book.
    bool listedAndStored(qsizetype n) {
        // The query runs afresh on each poll and has no filter, so a stored row counts whatever
        // its state or book. A case that expects `n` must account for every row in the table.
        const auto stored = [] {
            return db::DBManager::instance()
                .selectSql(QStringLiteral("SELECT unique_id FROM TABLE_NOTE_LIST"))
                .size();
        };
        // List and store are tested in the same poll because one can be filled before the other.
        // Only when both agree does `&&` go on to the start-up check; after 15 seconds without
        // agreement the result is false and the caller's assertion ends the case.
        return test::waitUntil([&] { return listed().size() == n && stored() == n; }, 15000) &&
               startUpSettled();
    }
    /// Taps the first cover of the shown list's grid.
    static void tapFirstCover(discovery::ui::CoverGridView* grid) {
        // The cover's rectangle is in the coordinates of the viewport, so the click goes to the
        // viewport and not to the grid itself. The grid must already hold a card, which is why the
        // callers first wait for `cards().size()`.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->coverRect(0).center());
    }
    // Keeps the order of the list, which the cases compare directly. A note without an id becomes
    // an empty string and is not dropped, so the result is as long as the input.
    static QStringList ids(const QList<ContentBean>& notes) {
        QStringList out;
        for (const ContentBean& n : notes) {
            out << n.unique_id.value_or(QString());
        }
        return out;
    }
    /// Writes `text` into a detail page's composer and sends it with the return key.
    static void compose(QWidget* page, const QString& text) {
        // The search starts at the given page, so it finds that page's own composer and not
        // another one in the window.
        auto* bar = page->findChild<notes::ContentBottom*>("detailComposer");
        // A fatal assertion returns from this helper only, and needs it to return void. The
        // calling case carries on and then stops at its own wait for the accepted note.
        ASSERT_NE(bar, nullptr);
        QWidget* input = bar->editorView();
        input->setFocus();
        QTest::mouseClick(input, Qt::LeftButton);
        // QTest types one key press per character, so the callers pass plain Latin words such as
        // "bookline" and keep Chinese text for the notes the service already holds.
        QTest::keyClicks(input, text);
        // Nothing is awaited here. The note is stored and sent afterwards, so a caller has to
        // poll, for instance with `acceptedWith`, before it reads any result.
        QTest::keyClick(input, Qt::Key_Return);
    }
    /// The accepted create of the note whose text holds `text`, else an empty map.
    QJsonObject acceptedWith(const QString& text) {
        for (const auto& a : served().accepted) {
            // The whole object is searched as UTF-8 JSON, so a hit in any field counts and the
            // first accepted note wins. The text should therefore be unique within the case, and
            // free of quotes, backslashes and line breaks, which JSON writes in escaped form.
            if (QJsonDocument(a.json).toJson().contains(text.toUtf8())) {
                return a.json;
            }
        }
        return {};
    }
    qint64 storedBookId(const QString& uid) {
        const auto rows = db::DBManager::instance().select(
            QStringLiteral("SELECT book_id FROM TABLE_NOTE_LIST WHERE unique_id = ?"), {uid});
        // A failed query and an unknown note both give -1, so neither can be mistaken for a real
        // book id such as 7.
        return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("book_id")).toLongLong() : -1;
    }
    // Goes through the window's session, so it needs a started window. The cases use it both ways:
    // to see that a page registered its controllers, and that leaving the page took them out
    // again.
    PageControllerRegistry& registry() const { return shell->session().controllers(); }
};

}  // namespace

// The link between note and book lives only in the service's book state here, so the page has to
// ask for it. The case follows one book page through its whole life: bind, list, compose, failed
// refresh, back.
TEST_F(DiscoveryDetailTest, ATappedBookListsItsServerNotesAndItsComposerFilesNewNotesIntoIt) {
    served().pullStore.push_back(servedNote("b1", "书里的笔记", 1720000000));
    served().pullStore.push_back(servedNote("free", "不在书里", 1720000100));
    auto& books = service->state<local::BookServiceState>();
    books.books =
        QJsonArray{QJsonObject{{"book_id", 7}, {"book_name", "三体"}, {"block_count", 1}, {"type", 1}}};
    // Only b1 is linked to book 7. The second pulled note, "free", has no link and so must stay
    // out of the book's list, which the exact comparison with `{"b1"}` checks.
    books.links = QJsonArray{QJsonObject{{"book_id", 7}, {"block_id", "b1"}, {"user_id", 12}}};
    signIn();
    startWithDiscovery();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000));

    discovery::ui::DiscoveryPage* page = openFeature(discovery::DiscoveryFeature::books);
    ASSERT_NE(page, nullptr);
    auto* shelf = qobject_cast<discovery::ui::BookListPage*>(page->bookNavigator()->topPage());
    ASSERT_NE(shelf, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return shelf->grid()->cards().size() == 1; }, 15000));
    tapFirstCover(shelf->grid());
    // Read without a wait: the tap has to put the page on the navigator before the click returns.
    // The cast gives null if another page is on top, and the assertion below catches that.
    auto* detail = qobject_cast<discovery::ui::BookDetailPage*>(page->bookNavigator()->topPage());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->header()->backButton()->text(), "三体");
    EXPECT_FALSE(detail->header()->backButton()->icon().isNull()) << "the back arrow is a picture";
    discovery::BookDetailLogic* logic = detail->logic();
    // Compares pointers, so the registered controller must be the very object the page works with
    // and not a second one for the same book.
    ASSERT_EQ(registry().find<discovery::BookDetailLogic>(), logic);
    ASSERT_NE(registry().find<notes::ContentListController>(kBookDetailTag), nullptr);
    ASSERT_NE(registry().find<notes::ContentBottomController>(kBookDetailTag), nullptr);

    // No note of the book is stored yet: the server's book detail binds and lists it.
    ASSERT_TRUE(test::waitUntil([&] { return ids(logic->noteList()) == QStringList{"b1"}; }, 15000));
    // Exactly one request: opening the book may ask the server once, and a second fetch for the
    // same page would fail here.
    EXPECT_EQ(service->requestsTo("/v1/book/7").size(), 1u);
    EXPECT_EQ(storedBookId("b1"), 7);
    auto* list = detail->findChild<notes::ui::NoteListView*>("detailNoteList");
    ASSERT_NE(list, nullptr);
    // Paints at once instead of waiting for a paint event, so that the card's rectangle is asked
    // of a list that has already been drawn.
    list->viewport()->repaint();
    EXPECT_TRUE(list->cardRect(0).isValid()) << "the note is drawn as a card";

    // The note context: new notes written while the book page shows are the book's.
    ASSERT_NE(NoteContextProvider::instance(), nullptr);
    EXPECT_EQ(NoteContextProvider::instance()->current(), NoteContextProvider::Context::bookDetail);
    // Compared as an optional, so a provider without an open book fails the check as well as one
    // that names another book.
    EXPECT_EQ(NoteContextProvider::instance()->openBookId(), std::optional<qint64>(7));

    // A note written in the book's composer: stored and sent with the book id, listed on top.
    compose(detail, QStringLiteral("bookline"));
    ASSERT_TRUE(test::waitUntil([&] { return !acceptedWith("bookline").isEmpty(); }, 15000));
    const QJsonObject sent = acceptedWith("bookline");
    // The id is made while the note is written, so it is read from what the service accepted. The
    // same id then finds the note in the store and in the book's list, which ties the three checks
    // to one note.
    const QString uid = sent.value("unique_id").toString();
    EXPECT_EQ(sent.value("book_id").toInteger(), 7);
    EXPECT_EQ(storedBookId(uid), 7);
    ASSERT_TRUE(test::waitUntil([&] { return ids(logic->noteList()).contains(uid); }, 15000));
    EXPECT_EQ(ids(logic->noteList()).first(), uid);

    // A failed refresh (the service refuses the book) empties the list.
    local::Behaviour refused;
    // Only the status is changed, and the behaviour is set for this one path, so the first fetch
    // above was still answered normally and the refresh below is the request that fails.
    refused.status = 500;
    service->setBehaviour("/v1/book/7", refused);
    QTest::mouseClick(detail->header()->refreshControl(), Qt::LeftButton);
    // An empty list alone could be a moment in the middle of a refresh, so the end of the refresh
    // is asked for too. The list still holds the composed note before the click, so the wait
    // cannot succeed too early.
    ASSERT_TRUE(
        test::waitUntil([&] { return logic->noteList().isEmpty() && !logic->isRefreshing(); }, 15000));

    // Back: the list and composer controllers and the book's controller go with the page.
    QTest::mouseClick(detail->header()->backButton(), Qt::LeftButton);
    // Only the book's controller is awaited. The two tagged controllers are then checked without a
    // wait, so they must be gone no later than it is.
    ASSERT_TRUE(
        test::waitUntil([&] { return registry().find<discovery::BookDetailLogic>() == nullptr; }, 15000));
    EXPECT_EQ(registry().find<notes::ContentListController>(kBookDetailTag), nullptr);
    EXPECT_EQ(registry().find<notes::ContentBottomController>(kBookDetailTag), nullptr);
    EXPECT_EQ(page->bookNavigator()->topRoute(), discovery::ui::kBookListRoute);
}

// The counterpart of the case above: here the book id comes with the pulled notes, so the page can
// fill itself from the store without a request.
TEST_F(DiscoveryDetailTest, AStoredBookListsItsLocalNotesAtOnceAndDropsANoteBinnedElsewhere) {
    // The service holds the notes in the book, so that any pull agrees with the store.
    PulledItem pinned = servedNote("p1", "置顶", 1720000000);
    pinned.set_book_id(9);
    // p1 carries the earlier time, 1720000000 against 1720000100 for p2. Newest first alone would
    // put p2 on top, so the expected order p1, p2 can only come from the pin.
    pinned.set_is_top(1);
    PulledItem plain = servedNote("p2", "普通", 1720000100);
    plain.set_book_id(9);
    served().pullStore.push_back(pinned);
    served().pullStore.push_back(plain);
    auto& books = service->state<local::BookServiceState>();
    books.books = QJsonArray{QJsonObject{{"book_id", 9}, {"book_name", ""}, {"block_count", 2}, {"type", 1}}};
    signIn();
    startWithDiscovery();
    // Being listed in the window is not enough here. The page reads the book's notes from the
    // store and the case checks them without a wait, so both rows must be stored before the cover
    // is tapped.
    ASSERT_TRUE(listedAndStored(2));

    discovery::ui::DiscoveryPage* page = openFeature(discovery::DiscoveryFeature::books);
    auto* shelf = qobject_cast<discovery::ui::BookListPage*>(page->bookNavigator()->topPage());
    ASSERT_TRUE(test::waitUntil([&] { return shelf->grid()->cards().size() == 1; }, 15000));
    // Cleared after the shelf is filled and before the tap, so that the check for no requests to
    // the book's path covers just what opening the page causes.
    service->clearRequests();
    tapFirstCover(shelf->grid());
    auto* detail = qobject_cast<discovery::ui::BookDetailPage*>(page->bookNavigator()->topPage());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->header()->backButton()->text(), "书籍详情") << "a book without a name";
    // Stored notes list at once, pinned first; the server is not asked.
    EXPECT_EQ(ids(detail->logic()->noteList()), (QStringList{"p1", "p2"}));
    EXPECT_TRUE(service->requestsTo("/v1/book/9").empty());

    // The notes page bins p2: it leaves the book page.
    const QList<ContentBean> shown = parts().controller->contentList();
    // The loop works on its own copy of each note, taken from a saved list, so the page's list may
    // change while the loop runs. Changing the copy has no effect by itself; the sync call below
    // hands the change on.
    for (ContentBean note : shown) {
        if (note.unique_id == QStringLiteral("p2")) {
            note.status = 2;
            note.bookId = 9;
            parts().controller->syncNoteChangeToMainPage(note, false);
        }
    }
    // p1 has to remain: the page must remove the one changed note and not simply clear its list.
    ASSERT_TRUE(
        test::waitUntil([&] { return ids(detail->logic()->noteList()) == QStringList{"p1"}; }, 15000));
}

TEST_F(DiscoveryDetailTest, ATappedThemeListsItsStoredNotesAndAComposedNoteJoinsTheThemeAtTheService) {
    served().pullStore.push_back(servedNote("t1n", "主题里的", 1720000000));
    served().pullStore.push_back(servedNote("t2n", "也在主题里", 1720000100));
    served().pullStore.push_back(servedNote("out", "主题外", 1720000200));
    auto& themes = service->state<local::ThemeServiceState>();
    // The theme names three ids, but "gone" is in no pull and "out" is not among them. Three ids,
    // three pulled notes and two matches: the list and the count must therefore come out
    // differently, as 2 and 3.
    themes.put(QJsonObject{{"unique_id", "th1"},
                           {"name", "读书"},
                           {"remarks", "第一行\n第二行"},
                           {"tags", QJsonArray{"阅读", "笔记"}},
                           {"blocks", QJsonArray{"t1n", "t2n", "gone"}},
                           {"status", 1}},
               QDateTime::currentDateTime());
    signIn();
    startWithDiscovery();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 3; }, 15000));

    discovery::ui::DiscoveryPage* page = openFeature(discovery::DiscoveryFeature::themeRecord);
    auto* list = qobject_cast<discovery::ui::ThemeListPage*>(page->themeNavigator()->topPage());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return list->grid()->cards().size() == 1; }, 15000));
    tapFirstCover(list->grid());
    auto* detail = qobject_cast<discovery::ui::ThemeDetailPage*>(page->themeNavigator()->topPage());
    ASSERT_NE(detail, nullptr);
    discovery::ThemeDetailLogic* logic = detail->logic();
    EXPECT_EQ(registry().find<discovery::ThemeDetailLogic>(), logic);
    EXPECT_EQ(detail->header()->backButton()->text(), "读书");
    // The remark holds a real line break, while the label is expected to show it as the two
    // characters backslash and n. The doubled backslash in this literal is therefore intended and
    // is not the same text as in the theme above.
    EXPECT_EQ(detail->remarkAndTags()->remarkLabel()->text(), "第一行\\n第二行");
    ASSERT_EQ(detail->remarkAndTags()->tagChips().size(), 2);
    EXPECT_EQ(detail->remarkAndTags()->tagChips().first()->text(), "#阅读");
    EXPECT_TRUE(discovery->detailPages()->themePageOpen("th1"));

    // The theme's notes by its ids: the one never pulled is left out, the count keeps it.
    ASSERT_TRUE(test::waitUntil([&] { return ids(logic->noteList()).size() == 2; }, 15000));
    EXPECT_TRUE(ids(logic->noteList()).contains("t1n"));
    EXPECT_FALSE(ids(logic->noteList()).contains("out"));
    // Must stay at 3 while the list shows 2. An id without a stored note is kept in the theme, so
    // that opening the page does not lose it from the theme's next edit.
    EXPECT_EQ(logic->theme().blocks->size(), 3);

    // A composed note joins once and the theme goes to the server as an edit.
    compose(detail, QStringLiteral("themeline"));
    ASSERT_TRUE(test::waitUntil([&] { return !acceptedWith("themeline").isEmpty(); }, 15000));
    const QString uid = acceptedWith("themeline").value("unique_id").toString();
    // Both halves are needed: the first shows that the new id arrived in the service's theme, the
    // second that it came through the edit route.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return themes.themes.value("th1").value("blocks").toArray().contains(QJsonValue(uid)) &&
                   !service->requestsTo("/v1/theme/edit").empty();
        },
        15000));
    EXPECT_EQ(logic->theme().blocks->count(uid), 1) << "the composer's second call only reloads";
    // The count follows the ids and not the listed notes: three ids, "gone" among them, plus the
    // composed note make 4, although only three of them can be listed.
    EXPECT_EQ(logic->theme().noteCount, 4);
    ASSERT_TRUE(test::waitUntil([&] { return ids(logic->noteList()).contains(uid); }, 15000));

    // Back: the tagged controllers go, the theme's controller stays until the next theme page.
    QTest::mouseClick(detail->header()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil(
        [&] { return registry().find<notes::ContentBottomController>(kThemeDetailTag) == nullptr; }, 15000));
    EXPECT_EQ(registry().find<notes::ContentListController>(kThemeDetailTag), nullptr);
    // Differs from the book page, whose controller goes with the page. Code that finds this
    // controller in the registry therefore cannot take it as a sign that a theme page is open;
    // `themePageOpen` answers that, as the next check shows.
    EXPECT_NE(registry().find<discovery::ThemeDetailLogic>(), nullptr);
    EXPECT_FALSE(discovery->detailPages()->themePageOpen("th1"));
}

TEST_F(DiscoveryDetailTest, ScrollingTheThemesNotesFoldsItsRemarkAndBackAtTheTopOpensIt) {
    // Twelve notes of four lines each make the list taller than its viewport. Without that the
    // scroll bar would have no range and the steps of 10 and 11 below could not be told apart.
    for (int i = 0; i < 12; ++i) {
        served().pullStore.push_back(servedNote(QStringLiteral("s%1").arg(i),
                                                QStringLiteral("第%1条\n第二行\n第三行\n第四行").arg(i),
                                                1720000000 + i));
    }
    QJsonArray blocks;
    for (int i = 0; i < 12; ++i) {
        blocks.append(QStringLiteral("s%1").arg(i));
    }
    service->state<local::ThemeServiceState>().put(
        QJsonObject{
            {"unique_id", "th2"}, {"name", "滚动"}, {"remarks", "备注"}, {"blocks", blocks}, {"status", 1}},
        QDateTime::currentDateTime());
    signIn();
    startWithDiscovery();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 12; }, 15000));
    discovery::ui::DiscoveryPage* page = openFeature(discovery::DiscoveryFeature::themeRecord);
    auto* list = qobject_cast<discovery::ui::ThemeListPage*>(page->themeNavigator()->topPage());
    ASSERT_TRUE(test::waitUntil([&] { return list->grid()->cards().size() == 1; }, 15000));
    tapFirstCover(list->grid());
    auto* detail = qobject_cast<discovery::ui::ThemeDetailPage*>(page->themeNavigator()->topPage());
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return detail->logic()->noteList().size() == 12; }, 15000));
    notes::ui::NoteListView* notesList = detail->list();
    QScrollBar* bar = notesList->verticalScrollBar();
    // The range must exceed 40 so that a position 11 away from one end is reachable and still well
    // clear of the other end.
    ASSERT_TRUE(test::waitUntil([&] { return bar->maximum() > 40; }, 15000));
    discovery::ui::SlidingRemarkTags* remark = detail->remarkAndTags();
    // With an open height of zero, folded and open would look alike and the checks below would
    // mean little.
    ASSERT_GT(remark->openHeight(), 0);
    EXPECT_TRUE(detail->logic()->isAtTop());

    // The newest end is the bottom (the list is reversed): 11 away from it folds the remark.
    bar->setValue(notesList->isReverse() ? bar->maximum() - 11 : 11);
    EXPECT_FALSE(detail->logic()->isAtTop());
    EXPECT_FALSE(remark->isOpen());
    bar->setValue(notesList->isReverse() ? bar->maximum() - 10 : 10);
    EXPECT_TRUE(detail->logic()->isAtTop());
    EXPECT_TRUE(remark->isOpen());

    // A theme without a name.
    ThemeCover unnamed;
    // The cover gets an id and a status but no name, and is pushed directly without a tap on the
    // grid. It lands above the open theme page, so `topPage` must now give the second page with
    // the fallback title.
    unnamed.uniqueId = QStringLiteral("unnamed");
    unnamed.status = 1;
    ASSERT_TRUE(page->pushThemeDetail(unnamed));
    auto* second = qobject_cast<discovery::ui::ThemeDetailPage*>(page->themeNavigator()->topPage());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->header()->backButton()->text(), "主题详情");
}

TEST_F(DiscoveryDetailTest, TheCardsThemeEntryMovesTheNoteIntoAThemeOnceAndOutWithTheServersRefusalKept) {
    served().pullStore.push_back(servedNote("m1", "要移动的笔记", 1720000000));
    auto& themes = service->state<local::ThemeServiceState>();
    // Both themes get the same time, so their order when sorted by it should not be relied on. The
    // steps below pick a theme by its text or id wherever two could appear.
    const QDateTime stamp = QDateTime::currentDateTime();
    // The id "x" stands twice on purpose. Moving m1 in must turn `x, x` into `m1, x`: the new note
    // at the front and the repeated id once.
    themes.put(
        QJsonObject{
            {"unique_id", "into"}, {"name", "移入这里"}, {"blocks", QJsonArray{"x", "x"}}, {"status", 1}},
        stamp);
    themes.put(
        QJsonObject{{"unique_id", "holds"}, {"name", "已有它"}, {"blocks", QJsonArray{"m1"}}, {"status", 1}},
        stamp);
    signIn();
    startWithDiscovery();
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"m1"}; }, 15000));
    // The sheet's chips and rows are checked as soon as it shows, with no further wait, so both
    // themes have to be in the local store before it is opened.
    ASSERT_TRUE(test::waitUntil(
        [&] { return discovery->themes().getAllThemeList(db::ThemeSortType::updatedAtDesc).size() == 2; },
        15000));

    // The card's "主题" (through the cards' operations, as the menus hand it on).
    parts().operations->contentOperation(parts().controller->contentList().first(), QStringLiteral("theme"),
                                         0);
    discovery::ui::ThemeSelectBottomSheet* sheet = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Looked up again on each poll, since the sheet may not exist on the first ones. The
            // pointer is kept in the outer variable for the steps that follow.
            sheet = shell->homeWindow()->findChild<discovery::ui::ThemeSelectBottomSheet*>();
            return sheet && sheet->isVisible();
        },
        15000));
    EXPECT_EQ(sheet->summary()->text(), "要移动的笔记");
    // One theme holds m1 and the other does not, so each side of the sheet gets exactly one entry.
    // The title's count covers only the themes that can still take the note, hence 1 and not 2.
    ASSERT_EQ(sheet->moveOutChips().size(), 1);
    EXPECT_EQ(sheet->moveOutChips().first()->text(), "已有它");
    ASSERT_EQ(sheet->moveInRows().size(), 1);
    EXPECT_EQ(sheet->moveInTitle(), "移入主题    共1个主题");

    // Two quick clicks: one save; the note goes first, the duplicates once.
    service->clearRequests();
    QPushButton* row = sheet->moveInRows().first();
    QTest::mouseClick(row, Qt::LeftButton);
    // The first click may already have rebuilt the rows, so the old pointer is not used again. The
    // second click goes to whatever row is there now, and is left out if none remains.
    if (!sheet->moveInRows().isEmpty()) {
        QTest::mouseClick(sheet->moveInRows().first(), Qt::LeftButton);
    }
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return themes.themes.value("into").value("blocks").toArray() == QJsonArray({"m1", "x"});
        },
        15000));
    // A second save would arrive a little later, so the traffic is left to settle before the
    // requests are counted. Counting straight after the wait above could miss it.
    ASSERT_TRUE(test::settleWithService(*service));
    // One save: a catch-up pass started meanwhile (the notes pull after the socket connects)
    // leaves the theme to the move's own send.
    EXPECT_EQ(service->requestsTo("/v1/theme/edit").size(), 1u);
    ASSERT_TRUE(test::waitUntil([&] { return sheet->moveInRows().isEmpty(); }, 15000));
    EXPECT_TRUE(sheet->emptyText()->isVisibleTo(sheet)) << "every theme holds the note";
    EXPECT_EQ(sheet->emptyText()->text(), "暂无可移入主题");

    // The server refuses the move out: the change stays stored, waiting to be sent again.
    themes.editCodes = {400500};
    themes.editMessage = QStringLiteral("服务繁忙");
    // Both themes hold the note by now, so there are two chips, and the wanted one is found by its
    // text because its position is not fixed.
    ASSERT_EQ(sheet->moveOutChips().size(), 2);
    QPushButton* chip = nullptr;
    for (QPushButton* c : sheet->moveOutChips()) {
        if (c->text() == "已有它") {
            chip = c;
        }
    }
    ASSERT_NE(chip, nullptr);
    QTest::mouseClick(chip, Qt::LeftButton);
    // The requests were last cleared before the move in, so the total is 2: one edit for that move
    // and one for this one.
    ASSERT_TRUE(test::waitUntil([&] { return service->requestsTo("/v1/theme/edit").size() == 2; }, 15000));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Reads the themes from the local side on each poll. The note must be out and the
            // waiting mark set together; a theme that is not found counts as not yet done, so the
            // poll goes on.
            for (const ThemeCover& t :
                 discovery->themes().getAllThemeList(db::ThemeSortType::updatedAtDesc)) {
                if (t.uniqueId == "holds") {
                    return !t.blocks.value_or(QStringList{}).contains("m1") && t.syncState == 3;
                }
            }
            return false;
        },
        15000));
    EXPECT_EQ(themes.themes.value("holds").value("blocks").toArray(), QJsonArray{"m1"})
        << "refused at the server";
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    // Waits until the sheet is gone from the window's children. A sheet that was merely hidden
    // would still be found and would fail here.
    ASSERT_TRUE(test::waitUntil(
        [&] { return !shell->homeWindow()->findChild<discovery::ui::ThemeSelectBottomSheet*>(); }, 15000));
}

TEST_F(DiscoveryDetailTest, TheNotePickerPagesTheServersSearchAndImportsTheTickedNotesIntoTheTheme) {
    QJsonArray hits;
    // 25 hits make one full page of 20 and a short one of 5. The times fall as `i` rises, so h0 is
    // the newest and the order of the hits agrees with the order by time.
    for (int i = 0; i < 25; ++i) {
        hits.append(
            QJsonObject{{"unique_id", QStringLiteral("h%1").arg(i)},
                        {"type", 1},
                        {"status", 1},
                        {"create_time", 1714500000 - i},
                        {"content", QJsonArray{QJsonObject{{"insert", QStringLiteral("找到%1\n").arg(i)}}}}});
    }
    service->state<local::SearchState>().notes = hits;
    auto& themes = service->state<local::ThemeServiceState>();
    // The theme already holds h0, the first hit, so row 0 of the picker is the linked note and the
    // others are free to be ticked.
    themes.put(
        QJsonObject{{"unique_id", "pick"}, {"name", "导入目标"}, {"blocks", QJsonArray{"h0"}}, {"status", 1}},
        QDateTime::currentDateTime());
    signIn();
    startWithDiscovery();
    discovery::ui::DiscoveryPage* page = openFeature(discovery::DiscoveryFeature::themeRecord);
    auto* list = qobject_cast<discovery::ui::ThemeListPage*>(page->themeNavigator()->topPage());
    ASSERT_TRUE(test::waitUntil([&] { return list->grid()->cards().size() == 1; }, 15000));
    tapFirstCover(list->grid());
    auto* detail = qobject_cast<discovery::ui::ThemeDetailPage*>(page->themeNavigator()->topPage());
    ASSERT_NE(detail, nullptr);
    ASSERT_NE(detail->importButton(), nullptr);
    service->clearRequests();
    QTest::mouseClick(detail->importButton(), Qt::LeftButton);
    discovery::ui::SelectNoteToAddTheme* picker = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            picker = shell->homeWindow()->findChild<discovery::ui::SelectNoteToAddTheme*>();
            // Exactly 20 means that the first page is in and the second has not been asked for;
            // the single request checked below depends on that.
            return picker && picker->logic().notes().size() == 20;
        },
        15000));
    const auto first = service->requestsTo("/v1/search");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first.front().queryValue("page"), "1");
    EXPECT_EQ(first.front().queryValue("size"), "20");
    EXPECT_TRUE(first.front().queryValue("query").isEmpty());
    // The list's end: the next (short) page, then no more requests.
    picker->list()->verticalScrollBar()->setValue(picker->list()->verticalScrollBar()->maximum());
    ASSERT_TRUE(test::waitUntil([&] { return picker->logic().notes().size() == 25; }, 15000));
    // The second page brought 5 notes where 20 were asked for, which marks the end of the results.
    EXPECT_FALSE(picker->logic().hasMore());
    EXPECT_EQ(picker->countText()->text(), "请选择笔记");
    // h0 is ticked from the start and still does not enable the button: only notes that are new to
    // the theme count.
    EXPECT_FALSE(picker->confirmButton()->isEnabled());

    // The theme's own note is "已关联" and stays ticked; two others are ticked in order.
    EXPECT_TRUE(picker->list()->item(0)->text().contains("已关联"));
    QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {},
                      picker->list()->visualItemRect(picker->list()->item(0)).center());
    EXPECT_TRUE(picker->logic().isSelected("h0"));
    // Row 3 is ticked before row 1 so that the order of ticking differs from the order of the
    // list. The expected ids h3, h1 would come out as h1, h3 if the picker collected them from top
    // to bottom.
    for (int row : {3, 1}) {
        // The click uses viewport coordinates, so the row is brought into sight before its
        // rectangle is taken.
        picker->list()->scrollToItem(picker->list()->item(row));
        QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {},
                          picker->list()->visualItemRect(picker->list()->item(row)).center());
    }
    EXPECT_EQ(picker->logic().newIds(), (QStringList{"h3", "h1"}));
    EXPECT_EQ(picker->countText()->text(), "已选择 2 条内容");
    EXPECT_EQ(picker->confirmButton()->text(), "确定(2)");
    QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Imported notes go behind the theme's own, in the order they were ticked. The theme
            // dialog of the cards works the other way round and puts the moved note first.
            return themes.themes.value("pick").value("blocks").toArray() == QJsonArray({"h0", "h3", "h1"});
        },
        15000));
    EXPECT_EQ(detail->logic()->theme().noteCount, 3);
    ASSERT_TRUE(test::waitUntil(
        [&] { return !shell->homeWindow()->findChild<discovery::ui::SelectNoteToAddTheme*>(); }, 15000))
        << "confirming closes the picker";
}

// Ctrl+V on a book page: a copied picture goes to the page's composer when its input has the
// focus, and to the open inline edit panel of a card otherwise.
TEST_F(DiscoveryDetailTest, APicturePastedOnABookPageReachesItsComposerOrTheOpenEditPanel) {
    PulledItem inBook = servedNote("p1", "书里的笔记", 1720000000);
    // The book id comes with the note, so the page lists it from the store at once and the case
    // can check the list without a wait.
    inBook.set_book_id(9);
    served().pullStore.push_back(inBook);
    auto& books = service->state<local::BookServiceState>();
    books.books =
        QJsonArray{QJsonObject{{"book_id", 9}, {"book_name", "书"}, {"block_count", 1}, {"type", 1}}};
    signIn();
    startWithDiscovery();
    ASSERT_TRUE(listedAndStored(1));
    discovery::ui::DiscoveryPage* page = openFeature(discovery::DiscoveryFeature::books);
    auto* shelf = qobject_cast<discovery::ui::BookListPage*>(page->bookNavigator()->topPage());
    ASSERT_TRUE(test::waitUntil([&] { return shelf->grid()->cards().size() == 1; }, 15000));
    tapFirstCover(shelf->grid());
    auto* detail = qobject_cast<discovery::ui::BookDetailPage*>(page->bookNavigator()->topPage());
    ASSERT_NE(detail, nullptr);
    ASSERT_EQ(ids(detail->logic()->noteList()), QStringList{"p1"});
    shell->homeWindow()->activateWindow();
    // A widget gets the real keyboard focus only in an active window. The paste is directed by
    // focus, so without this wait it could end up in the wrong place.
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell->homeWindow()));

    notes::ContentBottomController* composer =
        registry().find<notes::ContentBottomController>(kBookDetailTag);
    ASSERT_NE(composer, nullptr);
    // One solid colour makes the picture easy to recognise again once it has been stored as a
    // file.
    QImage bitmap(20, 20, QImage::Format_RGB32);
    bitmap.fill(Qt::darkBlue);
    QGuiApplication::clipboard()->setImage(bitmap);
    QWidget* input = detail->findChild<notes::ContentBottom*>("detailComposer")->editorView();
    input->setFocus();
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return composer->mediaController().paths().size() == 1; }, 15000));
    const QString picked = composer->mediaController().paths().first();
    // The composer keeps a path and not the picture, and the file has to lie below the media
    // folder of the signed-in user. Reading it back and comparing a pixel shows that it is the
    // copied picture.
    EXPECT_TRUE(picked.startsWith(DataPaths::mediaRoot(UserInfoManager::instance().getUserId())));
    EXPECT_EQ(QImage(picked).pixelColor(5, 5), QColor(Qt::darkBlue));

    // The card's edit opens its panel in the list; a paste there is the panel's picture.
    auto* list = detail->findChild<notes::ui::NoteListView*>("detailNoteList");
    ASSERT_NE(list, nullptr);
    list->viewport()->repaint();
    const auto layout = list->cardLayout(0);
    ASSERT_TRUE(layout.has_value());
    QPoint edit;
    // An action's rectangle is relative to its card, so it is moved by the card's top left corner
    // to reach the viewport. If the card offers no edit action the point stays null, and the
    // assertion after the loop stops the case before a stray click.
    for (const auto& a : layout->actions) {
        if (a.action.id == notes::cards::HeaderActionId::edit) {
            edit = a.rect.translated(list->cardRect(0).topLeft()).center();
        }
    }
    ASSERT_FALSE(edit.isNull());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, edit);
    // A guarded pointer, because the panel can be destroyed while the wait below runs events. The
    // lambda tests it before each use.
    const QPointer<notes::EditContent> panel = shownInlineEditPanel(*list);
    ASSERT_TRUE(panel);
    panel->editorView()->setFocus();
    QTest::keyClick(panel->editorView(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(
        test::waitUntil([&] { return panel && panel->findChild<QToolButton*>("editContentTile"); }, 15000))
        << "the picture is the panel's tile";
    // The clipboard was not changed between the two pastes, so focus alone decided where the
    // picture went. A second path here would mean that the composer had taken the panel's paste as
    // well.
    EXPECT_EQ(composer->mediaController().paths().size(), 1) << "the composer kept only its own";
    // The clipboard is shared by the whole process and outlives the case, so the picture is
    // removed before another case can paste it.
    QGuiApplication::clipboard()->clear();
}

// The book page and the theme page draw every card in sight and keep their header's controls clear
// of the window's buttons; the theme editor's symbol picker draws each symbol; the cards' theme
// dialog stands on its own card over the dimmed window. Saved for review to
// $VORLEN_SCREENSHOT_DIR when that names a folder (run under Xvfb with QT_QPA_PLATFORM=xcb).
TEST_F(DiscoveryDetailTest, Screenshots) {
    namespace shots = test::shots;
    const auto settle = [] {
        // Handling one event can post others, such as a layout followed by a repaint, so several
        // turns are made. User input is left out so that a real mouse or keyboard cannot change
        // the picture.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    };
    const auto shoot = [&](QWidget* w, const char* name) {
        settle();
        // The check after it is a non-fatal one because this lambda returns the image, and a fatal
        // assertion needs a void function.
        const QImage shot = w->grab().toImage();
        EXPECT_TRUE(shots::saveForReview(shot, QString::fromLatin1(name))) << name;
        return shot;
    };
    // Each card in sight is drawn on the list's backdrop, with its text.
    const auto expectCardsDrawn = [](const QImage& shot, QWidget* window, notes::ui::NoteListView* list,
                                     int count, const char* name) {
        ASSERT_NE(list, nullptr) << name;
        const QRect sight = shots::regionOf(list->viewport(), window, shot);
        const QColor backdrop = shots::dominantColour(shot, sight);
        int seen = 0;
        for (int i = 0; i < count; ++i) {
            // The card's rectangle is relative to the viewport; it is moved to the viewport's
            // place in the shot and cut to the part in sight. A card below the fold is left with
            // no height and a barely visible one with a few pixels, and both are passed over by
            // the limit of 24.
            const QRect card = list->cardRect(i).translated(sight.topLeft()).intersected(sight);
            if (card.height() < 24) {
                continue;
            }
            ++seen;
            EXPECT_GT(shots::shareOtherThan(shot, card, backdrop), 0.005)
                << name << ": card " << i << " is drawn";
            EXPECT_GT(shots::inkShare(shot, card), 0.01) << name << ": card " << i << " shows its text";
        }
        // The loop may skip cards, so without this minimum a list that shows nothing would pass
        // unnoticed.
        EXPECT_GE(seen, 2) << name;
    };
    // The header's controls are drawn, and no control stands under the window's buttons.
    const auto expectHeaderClear = [](const QImage& shot, QWidget* window,
                                      const QList<QWidget*>& shownControls, const char* name) {
        EXPECT_EQ(test::controlsUnderTheWindowButtons(window), QStringList{}) << name;
        for (QWidget* c : shownControls) {
            // The controls partly come from `findChild`, which gives null for a missing one. The
            // fatal check leaves the lambda before the pointer is used.
            ASSERT_NE(c, nullptr) << name;
            EXPECT_GT(shots::inkShare(shot, shots::regionOf(c, window, shot)), 0.02)
                << name << ": " << c->objectName().toStdString() << " is drawn";
        }
    };
    const QStringList texts{"周一的读书笔记：第三章讲到了时间的相对性，值得再读一遍。",
                            "买菜：西红柿、鸡蛋、葱", "会议纪要 — 下周发布 2.4 版本",
                            "灵感：把书架按颜色排列"};
    QJsonArray blocks;
    for (int i = 0; i < texts.size(); ++i) {
        const QString id = QStringLiteral("s%1").arg(i);
        PulledItem note = servedNote(id.toUtf8().constData(), texts.at(i), 1720000000 + i * 100);
        note.set_book_id(9);
        served().pullStore.push_back(note);
        blocks.append(id);
    }
    auto& books = service->state<local::BookServiceState>();
    books.books =
        QJsonArray{QJsonObject{{"book_id", 9}, {"book_name", "三体"}, {"block_count", 4}, {"type", 1}}};
    auto& themes = service->state<local::ThemeServiceState>();
    themes.put(QJsonObject{{"unique_id", "th1"},
                           {"name", "读书"},
                           {"remarks", "每周读完一本书，记下最打动我的段落。"},
                           {"tags", QJsonArray{"阅读", "笔记"}},
                           {"blocks", blocks},
                           {"status", 1}},
               QDateTime::currentDateTime());
    // A minute older than th1, so that th1 is the first cover and the tap below opens the theme
    // that has notes, remark and tags.
    themes.put(QJsonObject{{"unique_id", "th2"}, {"name", "灵感"}, {"blocks", QJsonArray{}}, {"status", 1}},
               QDateTime::currentDateTime().addSecs(-60));
    // The program's image source, so that the symbol picker shows the service's pictures.
    QTemporaryDir runtime;
    // The folder is declared before the media object and is therefore destroyed after it. The
    // window gets only a plain pointer; the ownership stays in this case.
    auto media = hublessMedia(runtime);
    signIn();
    startWithDiscovery(media.get());
    ASSERT_TRUE(listedAndStored(texts.size()));

    discovery::ui::DiscoveryPage* page = openFeature(discovery::DiscoveryFeature::books);
    auto* shelf = qobject_cast<discovery::ui::BookListPage*>(page->bookNavigator()->topPage());
    ASSERT_TRUE(test::waitUntil([&] { return shelf->grid()->cards().size() == 1; }, 15000));
    tapFirstCover(shelf->grid());
    auto* book = qobject_cast<discovery::ui::BookDetailPage*>(page->bookNavigator()->topPage());
    ASSERT_NE(book, nullptr);
    ASSERT_EQ(book->logic()->noteList().size(), texts.size());
    auto* bookList = qobject_cast<notes::ui::NoteListView*>(book->list());
    ASSERT_NE(bookList, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return bookList->isVisible(); }, 15000));
    bookList->viewport()->repaint();
    {
        const QImage shot = shoot(shell->homeWindow(), "discovery_book_detail.png");
        expectCardsDrawn(shot, shell->homeWindow(), bookList, int(texts.size()), "book");
        expectHeaderClear(shot, shell->homeWindow(), {book->header()->findChild<QWidget*>("detailBack")},
                          "book");
    }

    page = openFeature(discovery::DiscoveryFeature::themeRecord);
    auto* list = qobject_cast<discovery::ui::ThemeListPage*>(page->themeNavigator()->topPage());
    ASSERT_TRUE(test::waitUntil([&] { return list->grid()->cards().size() == 2; }, 15000));
    tapFirstCover(list->grid());
    auto* theme = qobject_cast<discovery::ui::ThemeDetailPage*>(page->themeNavigator()->topPage());
    ASSERT_NE(theme, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return theme->logic()->noteList().size() == texts.size(); }, 15000));
    discovery::ui::SlidingRemarkTags* remark = theme->remarkAndTags();
    // The remark slides open, so the shot waits for the full height. Taken earlier, it could show
    // the remark half folded and fail the check for its ink.
    ASSERT_TRUE(test::waitUntil([&] { return remark->height() == remark->openHeight(); }, 15000))
        << "the remark and tags show: " << remark->height() << " of " << remark->openHeight();
    EXPECT_GT(remark->height(), 0);
    theme->list()->viewport()->repaint();
    {
        const QImage shot = shoot(shell->homeWindow(), "discovery_theme_detail.png");
        expectCardsDrawn(shot, shell->homeWindow(), theme->list(), int(texts.size()), "theme");
        expectHeaderClear(
            shot, shell->homeWindow(),
            {theme->header()->findChild<QWidget*>("detailBack"), theme->importButton(), theme->editButton()},
            "theme");
        EXPECT_GT(shots::inkShare(shot, shots::regionOf(remark->findChild<QLabel*>("themeRemark"),
                                                        shell->homeWindow(), shot)),
                  0.02)
            << "the remark is written";
    }

    // The theme editor over the page, its symbol picker open.
    QTest::mouseClick(theme->editButton(), Qt::LeftButton);
    discovery::ui::ThemeAddOrEditPage* editor = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            editor = shell->homeWindow()->findChild<discovery::ui::ThemeAddOrEditPage*>();
            // The editor slides in from the side and is ready when its right edge meets the
            // window's. In a window 1200 wide, an editor of 400 has to stand at 800. A click sent
            // earlier would go to a panel still on the move.
            return editor && editor->isVisible() &&
                   editor->x() == shell->homeWindow()->width() - editor->width();
        },
        15000));
    QTest::mouseClick(editor->symbolRow(), Qt::LeftButton);
    discovery::ui::SelectSymbolBottomSheet* symbols = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            symbols = shell->homeWindow()->findChild<discovery::ui::SelectSymbolBottomSheet*>();
            return symbols && symbols->isVisible();
        },
        15000));
    // `all_of` is true for an empty range, so without this check a picker with no symbols at all
    // would pass the wait for their pictures.
    ASSERT_FALSE(symbols->cells().isEmpty());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return std::all_of(symbols->cells().cbegin(), symbols->cells().cend(),
                               [](const QToolButton* cell) { return !cell->icon().isNull(); });
        },
        15000))
        << "every symbol's picture loaded from the service";
    {
        const QImage shot = shoot(shell->homeWindow(), "discovery_theme_editor_symbols.png");
        const QRect panel = shots::regionOf(symbols->panel(), shell->homeWindow(), shot);
        for (QToolButton* cell : symbols->cells()) {
            const QRect at = shots::regionOf(cell, shell->homeWindow(), shot);
            if (!panel.contains(at)) {
                continue;  // scrolled out of the panel
            }
            // The cell is narrowed by 6 pixels on each side, so that a border or highlight at its
            // edge cannot pass for a drawn symbol.
            EXPECT_FALSE(shots::isBlank(shot, at.adjusted(6, 6, -6, -6)))
                << "the symbol at " << at.x() << "," << at.y() << " is drawn";
        }
        EXPECT_GT(shots::inkShare(shot, shots::regionOf(editor->nameInput(), shell->homeWindow(), shot)),
                  0.01)
            << "the editor under the picker shows the theme's name";
    }
    // The sheet's widget reaches beyond its panel. A click in its corner, outside the panel,
    // closes the picker and leaves the editor open for the next step.
    QTest::mouseClick(symbols, Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_TRUE(test::waitUntil(
        [&] { return !shell->homeWindow()->findChild<discovery::ui::SelectSymbolBottomSheet*>(); }, 15000));
    QTest::mouseClick(editor->backButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil(
        [&] { return !shell->homeWindow()->findChild<discovery::ui::ThemeAddOrEditPage*>(); }, 15000));

    // The cards' "主题" over the notes page.
    QWidget* entry = shell->mainPage()->rail()->entries().at(0);
    // Returns to the notes page by the first entry of the rail, so that the dialog is shot over
    // the notes and not over the discovery page.
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
    parts().operations->contentOperation(parts().controller->contentList().first(), QStringLiteral("theme"),
                                         0);
    discovery::ui::ThemeSelectBottomSheet* sheet = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            sheet = shell->homeWindow()->findChild<discovery::ui::ThemeSelectBottomSheet*>();
            return sheet && sheet->isVisible();
        },
        15000));
    // The dialog is a window of its own over the main one, drawn over it as the screen shows it.
    settle();
    // Grabbing the main window would leave out the dialog, which is a separate window, so the two
    // are put together into one picture in the main window's coordinates.
    const QImage shot = shots::composed(shell->homeWindow(), sheet->window());
    // The sheet is the card: the frame around it (its margin, the close button's row) is the
    // see-through barrier.
    const QRect card = shots::regionOf(sheet, shell->homeWindow(), shot);
    // This also guarantees a strip to the left of the card from which the dimmed colour is taken
    // next.
    ASSERT_GT(card.left(), 8) << "the dialog stands inside the window";
    // The strip runs from the window's edge to just short of the card, over the card's own rows.
    // With the card at 300 it is 299 wide, so none of the card's pixels can get into the sample.
    const QColor dim = shots::dominantColour(shot, QRect(0, card.top(), card.left() - 1, card.height()));
    // Near is enough, with a tolerance of 8, and a share of 0.4 leaves room for the text, chips
    // and rows on the card. The next check is the stricter one: over 0.8 of the card must differ
    // from the dimmed colour.
    EXPECT_GT(shots::shareNear(shot, card, Theme::current().colors.surface, 8), 0.4)
        << "the dialog's card is painted in its own colour";
    EXPECT_GT(shots::shareOtherThan(shot, card, dim), 0.8)
        << "and the dimmed window does not show through it";
    EXPECT_GT(shots::inkShare(shot, shots::regionOf(sheet->summary(), shell->homeWindow(), shot)), 0.02)
        << "the note's summary is written";
    EXPECT_TRUE(shots::saveForReview(shot, "discovery_note_theme_dialog.png"));
}
