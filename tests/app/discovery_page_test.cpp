// The discovery page in the composed window against the local service: reached from the rail,
// the shelf's search, order and delete, the theme list, the notes page's theme icons and pulls,
// and what a sign-out forgets.
#include "discovery/ui/discovery_page.h"
#include "app/discovery_page_wiring.h"
#include "controls/ui/affirm_dialog_widget.h"
#include "controls/ui/refresh_control.h"
#include "controls/ui/route_navigator.h"
#include "discovery/book_helpers.h"
#include "discovery/discovery_page_controller.h"
#include "discovery/theme_list_logic.h"
#include "discovery/theme_manager.h"
#include "discovery/ui/book_list_page.h"
#include "discovery/ui/cover_grid_view.h"
#include "discovery/ui/list_page_parts.h"
#include "discovery/ui/search_bar.h"
#include "discovery/ui/sort_menu_button.h"
#include "discovery/ui/theme_list_page.h"
#include "discovery_fixture.h"
#include "foundation/sp_storage.h"
#include "local_service/routes/book_state.h"
#include "local_service/routes/theme_state.h"
#include "models/model_creator.h"
#include "models/note_context_provider.h"
#include "notes/tasks/note_tasks.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "notes_page_fixture.h"
#include "shell/ui/navigation_rail.h"
#include "sync/connection_sync.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace vorlen;
using discovery::ui::CoverGridView;

namespace {

// Builds one shelf entry as the service keeps it. Id 1 gets type 2 and other ids get type 1, so a
// test that seeds ids 1 to 12 can expect `selfMade` on the card of book 1. With one note per book
// by default, twelve books add up to the "12 条笔记" of the counts line.
QJsonObject serverBook(int id, const QString& name, int notes = 1) {
    return QJsonObject{
        {"book_id", id}, {"book_name", name}, {"block_count", notes}, {"type", id == 1 ? 2 : 1}};
}

// The page getters read whatever is on top of a navigator at the moment of the call, and the
// request helpers read the service's log as it stands. Tests therefore navigate or wait first and
// ask afterwards.
class DiscoveryPageTest : public DiscoveryWindowTest {
protected:
    // Null when another page, such as a pushed one, covers the shelf, because the cast checks the
    // top page's real type.
    discovery::ui::BookListPage* shelf(discovery::ui::DiscoveryPage* page) const {
        return qobject_cast<discovery::ui::BookListPage*>(page->bookNavigator()->topPage());
    }
    discovery::ui::ThemeListPage* themeList(discovery::ui::DiscoveryPage* page) const {
        return qobject_cast<discovery::ui::ThemeListPage*>(page->themeNavigator()->topPage());
    }
    /// Types `text` as a keyboard with an input method does: one key event per character.
    static void type(QWidget* field, const QString& text) {
        // `sendEvent` delivers before it returns, so the event can live on the stack and the field
        // has handled each character when the loop ends. The loop steps through UTF-16 units, so a
        // character outside the basic plane would arrive as two events.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
        }
    }
    // `at` is in viewport coordinates, the same ones `coverRect` and `deleteRect` are used with,
    // so the click goes to the viewport and not to the grid widget around it.
    static void tap(CoverGridView* grid, QPoint at) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    }
    // Counts from the last `clearRequests`, or from the start if there was none. Cast to int so
    // that it compares with plain literals without a sign mismatch.
    int sent(const QString& path) const { return static_cast<int>(service->requestsTo(path).size()); }
    /// The shelf page's loads (pages of 100; the notes pull's shelf reload reads pages of 20).
    std::vector<local::Request> shelfLoads() const {
        std::vector<local::Request> loads;
        for (const local::Request& r : service->requestsTo("/v1/book")) {
            if (r.queryValue("size") == QLatin1String("100")) {
                loads.push_back(r);
            }
        }
        return loads;
    }
};

}  // namespace

// The steps build on one another: 12 cards at first, 4 after the search, 12 again after the sort
// choice, and 11 after the delete. Moving one step changes the counts the later ones wait for.
TEST_F(DiscoveryPageTest, TheRailOpensTheShelfWhoseSearchSortAndDeleteReachTheService) {
    QJsonArray books;
    for (int i = 1; i <= 12; ++i) {
        books.append(serverBook(i, QStringLiteral("书名") + QString::number(i)));
    }
    // Seeded before the window starts, so the first shelf load already finds all twelve books.
    service->state<local::BookServiceState>().books = books;
    signIn();
    startWithDiscovery();
    discovery::ui::DiscoveryPage* page = openFeature(discovery::DiscoveryFeature::books);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->shownFeaturePage(), page->bookNavigator());
    discovery::ui::BookListPage* list = shelf(page);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return list->grid()->cards().size() == 12; }, 15000));
    EXPECT_EQ(list->counts()->text(), "12 条笔记  12本书");
    EXPECT_TRUE(list->grid()->cards().first().selfMade);
    // The expected height is worked out from the viewport's present width, so the check does not
    // depend on one fixed window size.
    EXPECT_EQ(CoverGridView::layoutFor(list->grid()->viewport()->width()).coverHeight,
              list->grid()->coverRect(0).height());
    // Index 5 is the sixth card; with five to a row it begins the second row and shares its left
    // edge with card 0.
    EXPECT_EQ(list->grid()->coverRect(5).left(), list->grid()->coverRect(0).left()) << "five columns";

    // Enter sends one load with the trimmed name.
    service->clearRequests();
    QLineEdit* field = list->searchBar()->field();
    field->setFocus();
    type(field, QStringLiteral(" 书名1 "));
    EXPECT_TRUE(list->searchBar()->searchHighlighted());
    EXPECT_TRUE(list->searchBar()->clearButton()->isVisible());
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(
        test::waitUntil([&] { return list->grid()->cards().size() == 4; }, 15000));  // 书名1, 10, 11, 12
    // The log was cleared before the typing, so a count of one also shows that the keystrokes
    // themselves loaded nothing and only Enter did.
    ASSERT_EQ(shelfLoads().size(), 1u);
    EXPECT_EQ(shelfLoads().front().queryValue("keywords"), "书名1");

    // A sort choice: stored for the user, the search cleared, reloaded in that order.
    discovery::ui::SortMenuButton* sort = list->sortButton();
    QTest::mouseClick(sort, Qt::LeftButton);
    ASSERT_TRUE(sort->menuOpen());
    // The 3 in the row's object name is the same number that is sent as `sort_order` and stored
    // for the user, as checked below.
    auto* row = sort->menuPanel()->findChild<QPushButton*>("sortRow3");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(), "编辑时间，从新到旧");
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_FALSE(sort->menuOpen());
    // Twelve cards, not four, show that the reload no longer carries the search.
    ASSERT_TRUE(test::waitUntil([&] { return list->grid()->cards().size() == 12; }, 15000));
    EXPECT_TRUE(field->text().isEmpty());
    // The log still holds the earlier search load, so the newest entry is the one to look at.
    EXPECT_EQ(shelfLoads().back().queryValue("sort_order"), "3");
    EXPECT_EQ(sp_storage::get(AppStorageUtil::store(), SPStorage::bookRecordSortWay, 1, "u1").toInt(), 3);

    // Delete: the edit switch, the card's mark, the confirmation, then the request.
    QTest::mouseClick(list->editSwitch(), Qt::LeftButton);
    EXPECT_EQ(list->editSwitch()->text(), "取消编辑");
    QTest::mouseClick(sort, Qt::LeftButton);
    EXPECT_FALSE(sort->menuOpen()) << "no order while deleting";
    // The same card is clicked twice in edit mode: its middle must do nothing, and only its delete
    // mark may ask for the confirmation.
    tap(list->grid(), list->grid()->coverRect(1).center());
    EXPECT_EQ(page->bookNavigator()->depth(), 1) << "in edit mode a card does not open";
    tap(list->grid(), list->grid()->deleteRect(1).center());
    controls::AffirmDialogWidget* dialog = nullptr;
    // The condition also assigns `dialog`, so the pointer found by the last poll is the one used
    // after the wait.
    ASSERT_TRUE(test::waitUntil(
        [&] { return (dialog = shell->homeWindow()->findChild<controls::AffirmDialogWidget*>()) != nullptr; },
        15000));
    EXPECT_EQ(dialog->titleLabel()->text(), "确定删除书籍？");
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // Checked without a wait: edit mode has to end with the confirming click, not with the
    // service's answer.
    EXPECT_EQ(list->editSwitch()->accessibleName(), "编辑");
    // Card index 1 is book 2, which is why the path ends in 2.
    ASSERT_TRUE(test::waitUntil([&] { return sent("/v1/book/delete/2") == 1; }, 15000));
    EXPECT_EQ(list->grid()->cards().size(), 11);
}

TEST_F(DiscoveryPageTest, ReselectingBooksPopsToTheShelfAndNarrowingClosesTheMenu) {
    signIn();
    startWithDiscovery();
    discovery::ui::DiscoveryPage* page = openFeature(discovery::DiscoveryFeature::books);
    ASSERT_NE(page, nullptr);
    // A page pushed on the book navigator (as a detail page would be) goes on reselecting books.
    page->bookNavigator()->addRoute("probe",
                                    [](const QVariant&, controls::RouteNavigator&) { return new QWidget; });
    ASSERT_TRUE(page->bookNavigator()->push("probe"));
    QTest::mouseClick(page->menuItem(static_cast<int>(discovery::DiscoveryFeature::themeRecord)),
                      Qt::LeftButton);
    EXPECT_EQ(page->shownFeaturePage(), page->themeNavigator());
    QTest::mouseClick(page->menuItem(static_cast<int>(discovery::DiscoveryFeature::books)), Qt::LeftButton);
    // "probe" would still be on top here if choosing books again only showed the navigator as it
    // was left.
    EXPECT_EQ(page->bookNavigator()->topRoute(), "bookList");

    // The right-hand area is measured under 366 wide (a narrowed window): the menu closes.
    ASSERT_TRUE(page->controller()->leftOpen());
    // Qt holds back the resize event of a hidden widget until it is shown, so the area must be
    // visible for the resize below to be noticed.
    ASSERT_TRUE(page->rightArea()->isVisible());
    // 365 is the widest whole width still under the limit of 366.
    page->rightArea()->resize(365, 600);
    ASSERT_TRUE(test::waitUntil([&] { return !page->controller()->leftOpen(); }, 15000));
    EXPECT_EQ(shelf(page)->header()->expandButton()->toolTip(), "展开");
    // Waited for apart from `leftOpen`, since the state may change before the menu's width has
    // reached zero.
    ASSERT_TRUE(test::waitUntil([&] { return page->menu()->width() == 0; }, 15000));
}

// Follows one link from end to end: the theme's `blocks` name n1, the pulls bring both in, the
// note's card gains an icon, and a tap on it opens the theme list.
TEST_F(DiscoveryPageTest, TheThemeListShowsTheStoresThemesAndACardIconOpensIt) {
    served().pullStore.push_back(servedNote("n1", "读书笔记", 1720000000));
    service->state<local::ThemeServiceState>().put(
        QJsonObject{{"unique_id", "t1"},
                    {"name", "读书一二三四五六七"},
                    {"symbol", service->baseUrl() + "/app/skin/symbol.png"},
                    {"blocks", QJsonArray{"n1"}}},
        QDateTime::currentDateTime());
    signIn();
    startWithDiscovery();
    ASSERT_TRUE(test::waitUntil([&] { return listed().contains("n1"); }, 15000));
    // The notes pull ends with a theme pull, which links n1 to its theme.
    ASSERT_TRUE(test::waitUntil([&] { return sent("/v1/theme") >= 1; }, 15000));
    notes::ui::NoteListView* notesList = parts().page->list();
    // Each poll runs the lookup task to its end, and the map is keyed by note id. The request
    // count above only shows that the pull was sent, not that its result is stored.
    ASSERT_TRUE(test::waitUntil(
        [&] { return test::runTask(discovery->themes().getNoteWithThemeMap()).contains("n1"); }, 15000))
        << "the pulled theme links its note";
    QRect icon;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return [&] {
                // Paints at once instead of in a later pass of the event loop, so the layout is
                // read after a fresh paint on each poll.
                notesList->viewport()->repaint();
                const auto l = notesList->cardLayout(0);
                // `themeIcon` is relative to its card, so it is moved by the card's top left
                // corner to give a viewport position for the click. Without an icon the rectangle
                // stays invalid and the wait goes on.
                icon = l && l->themeIcon.isValid() ? l->themeIcon.translated(notesList->cardRect(0).topLeft())
                                                   : QRect();
                return icon.isValid();
            }();
        },
        15000));

    // Its tap: the discovery page on the theme list.
    QTest::mouseClick(notesList->viewport(), Qt::LeftButton, {}, icon.center());
    auto* page = shell->homeWindow()->findChild<discovery::ui::DiscoveryPage*>("discoveryPage");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->controller()->selected(), discovery::DiscoveryFeature::themeRecord);
    EXPECT_EQ(page->shownFeaturePage(), page->themeNavigator());
    discovery::ui::ThemeListPage* themes = themeList(page);
    ASSERT_NE(themes, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return themes->grid()->cards().size() == 1; }, 15000));
    // The name has nine characters; the card shows the first eight and an ellipsis.
    EXPECT_EQ(themes->grid()->cards().first().title, "读书一二三四五六…");
    EXPECT_EQ(themes->counts()->text(), "1 条笔记  1 个主题");
    ASSERT_NE(themes->addButton(), nullptr) << "添加主题 opens the theme editor";
    EXPECT_EQ(themes->addButton()->text(), "＋ 添加主题");

    // Typing filters 300 ms after the last letter (the session's clock); spaces list all.
    type(themes->searchBar()->field(), QStringLiteral("跑"));
    ASSERT_TRUE(test::waitUntil([&] { return themes->grid()->cards().size() == 0; }, 15000));
    // Without the clear, the spaces would follow "跑" and the filter would still match nothing.
    themes->searchBar()->field()->clear();
    type(themes->searchBar()->field(), QStringLiteral("  "));
    ASSERT_TRUE(test::waitUntil([&] { return themes->grid()->cards().size() == 1; }, 15000));
}

TEST_F(DiscoveryPageTest, SyncNowStartsOneThemePullAndASignOutForgetsTheThemesAndShelf) {
    signIn();
    startWithDiscovery();
    // Every notes pull (the first, and the catch-up after the sync socket connects) ends with
    // one theme pull; once the page is idle, "立即同步" adds exactly one.
    ASSERT_TRUE(test::waitUntil([&] { return sent("/v1/theme") >= 1; }, 15000));
    notes::ContentController* notesController = parts().controller;
    // All three conditions are needed: a catch-up round must have happened, none may be running,
    // and no pull may be open. Otherwise a late theme pull would be counted as the one started by
    // the click.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return parts().catchUp->rounds() >= 1 && !parts().catchUp->isRunning() &&
                   !notesController->isPulling();
        },
        15000));
    // The catch-up's own theme pull may still be on its way once the pulls read idle.
    ASSERT_TRUE(test::settleWithService(*service));
    const int before = sent("/v1/theme");
    auto* refresh = parts().page->findChild<controls::RefreshControl*>("refresh");
    ASSERT_NE(refresh, nullptr);
    QTest::mouseClick(refresh, Qt::LeftButton);
    // Not syncing is also true before the click takes effect, so the wait asks for a new theme
    // request as well.
    ASSERT_TRUE(
        test::waitUntil([&] { return !notesController->isSyncing() && sent("/v1/theme") > before; }, 15000));
    EXPECT_EQ(sent("/v1/theme"), before + 1);

    // Opening the theme list brings its logic into the session's controllers. Without that, the
    // null check after the sign-out would pass without proving anything.
    ASSERT_NE(openFeature(discovery::DiscoveryFeature::themeRecord), nullptr);
    ASSERT_NE(shell->session().controllers().find<discovery::ThemeListLogic>(), nullptr);
    // An entry is put in by hand so that the empty list at the end shows a real clearing.
    discovery::BookHelpers::cachedBookCoverDirs().append(BookCover{});
    shell->session().signOut().cleanupAndGoLogin();
    ASSERT_TRUE(test::waitUntil([&] { return shell->currentRoute() == QStringLiteral("/login"); }, 15000));
    ASSERT_TRUE(test::waitUntil(
        [&] { return shell->session().controllers().find<discovery::ThemeListLogic>() == nullptr; }, 15000))
        << "the next user never sees the last one's themes";
    EXPECT_TRUE(discovery::BookHelpers::cachedBookCoverDirs().isEmpty());
}

TEST_F(DiscoveryPageTest, TheNoteContextFollowsTheShelfAndABookPageStandInGivesNewNotesItsBook) {
    signIn();
    startWithDiscovery();
    notes::NoteContextManager& context = shell->session().noteTasks().context();
    // The book detail page comes with the books feature: a stand-in for its controller on top of
    // the window's own sources (the main page and the discovery page's feature).
    notes::NoteContextSources sources = context.sources();
    // The window's wiring must have set this source. It is kept as it is, so the real page still
    // decides whether books are shown.
    ASSERT_TRUE(sources.discoveryShowsBooks);
    // This and the book id below give the same answer throughout, so the changes in context come
    // from the page shown. They act on a copy and take effect only with `setContextSources`.
    sources.bookDetailOpen = [] { return true; };
    sources.openBookId = [] { return std::optional<qint64>(77); };
    shell->session().noteTasks().setContextSources(sources);
    // Gives the book a newly created note is filed under: 0 for no book, and -1 if creation
    // failed, so a failure cannot pass for either expected value.
    const auto newNoteBook = [] {
        const ReadResult<ContentBean> note =
            ModelCreator::createContentModel(QJsonArray{QJsonObject{{"insert", "n\n"}}}, {});
        // An ASSERT cannot be used here, because it returns without a value and this lambda
        // returns one.
        EXPECT_TRUE(note.ok());
        return note ? note.value().bookId.value_or(0) : -1;
    };
    EXPECT_FALSE(context.isInContext()) << "the notes page is shown";
    EXPECT_EQ(newNoteBook(), 0);

    ASSERT_NE(openFeature(discovery::DiscoveryFeature::books), nullptr);
    EXPECT_TRUE(context.isInContext());
    EXPECT_EQ(NoteContextProvider::instance()->current(), NoteContextProvider::Context::bookDetail);
    EXPECT_EQ(newNoteBook(), 77);

    // `openBookId` still answers 77 here, so the 0 below shows that the id is ignored once the
    // books are not shown.
    ASSERT_NE(openFeature(discovery::DiscoveryFeature::themeRecord), nullptr);
    EXPECT_FALSE(context.isInContext()) << "the theme list is no book";
    EXPECT_EQ(newNoteBook(), 0);
}
