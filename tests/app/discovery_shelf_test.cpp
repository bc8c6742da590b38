// The shelf and the theme list in the composed window against the local service: the sort menu
// goes with its button and on Escape, deleting a book takes only the tapped card and finishes its
// local clean-up after the page went, and a failed stored theme cover offers its reload.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/discovery_page_wiring.h"
#include "controls/ui/affirm_dialog_widget.h"
#include "controls/ui/route_navigator.h"
#include "db/db_manager.h"
#include "db/typed/book_helper.h"
#include "discovery/book_list_logic.h"
#include "discovery/ui/book_list_page.h"
#include "discovery/ui/cover_grid_view.h"
#include "discovery/ui/discovery_page.h"
#include "discovery/ui/search_bar.h"
#include "discovery/ui/sort_menu_button.h"
#include "discovery/ui/theme_list_page.h"
#include "discovery_fixture.h"
#include "local_service/routes/book_state.h"
#include "local_service/routes/theme_state.h"
#include "local_service/routes/transfer_state.h"
#include "shell/app_services.h"

using namespace vorlen;

namespace {

class DiscoveryShelfTest : public DiscoveryWindowTest {
protected:
    discovery::ui::BookListPage* openShelf() {
        discovery::ui::DiscoveryPage* page = openFeature(discovery::DiscoveryFeature::books);
        return page ? qobject_cast<discovery::ui::BookListPage*>(page->bookNavigator()->topPage()) : nullptr;
    }
    /// Every widget of the window's tree named `name` that is shown.
    int shownNamed(const QString& name) const {
        int n = 0;
        for (QWidget* w : shell->homeWindow()->findChildren<QWidget*>(name)) {
            n += w->isVisible() ? 1 : 0;
        }
        return n;
    }
    controls::AffirmDialogWidget* shownAffirm() const {
        controls::AffirmDialogWidget* dialog = nullptr;
        test::waitUntil(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (auto* d = qobject_cast<controls::AffirmDialogWidget*>(w); d && d->isVisible()) {
                        dialog = d;
                    }
                    for (auto* d : w->findChildren<controls::AffirmDialogWidget*>()) {
                        if (d->isVisible()) {
                            dialog = d;
                        }
                    }
                }
                return dialog != nullptr;
            },
            15000);
        return dialog;
    }
    /// Edit mode on, the delete mark of card `index` tapped and the deletion confirmed.
    void deleteCard(discovery::ui::BookListPage* shelf, int index) {
        if (!shelf->grid()->deleteMode()) {
            QTest::mouseClick(shelf->editSwitch(), Qt::LeftButton);
        }
        ASSERT_TRUE(test::waitUntil([&] { return shelf->grid()->deleteMode(); }, 15000));
        QTest::mouseClick(shelf->grid()->viewport(), Qt::LeftButton, {},
                          shelf->grid()->deleteRect(index).center());
        controls::AffirmDialogWidget* dialog = shownAffirm();
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    }
};

}  // namespace

// The menu stands on the window, outside its button: a sign-out (the page and its button go)
// takes it along, and Escape closes it while it is open. The search pill and the sort button
// draw their pictures from the icon table.
TEST_F(DiscoveryShelfTest, TheSortMenuGoesWithItsButtonAndClosesOnEscape) {
    service->state<local::BookServiceState>().books =
        QJsonArray{QJsonObject{{"book_id", 7}, {"book_name", "三体"}, {"block_count", 0}, {"type", 1}}};
    signIn();
    startWithDiscovery();
    discovery::ui::BookListPage* shelf = openShelf();
    ASSERT_NE(shelf, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return shelf->sortButton()->offered(); }, 15000));

    // Both icons are drawn: neither the sort button nor the search pill's glass is blank.
    const QImage sort = shelf->sortButton()->grab().toImage();
    const QColor blank = sort.pixelColor(0, 0);
    bool drawn = false;
    for (int y = 12; y < 30 && !drawn; ++y) {
        for (int x = 12; x < 30 && !drawn; ++x) {
            drawn = sort.pixelColor(x, y) != blank;
        }
    }
    EXPECT_TRUE(drawn) << "the sort picture";
    auto* glass = shelf->searchBar()->findChild<QWidget*>("searchIcon");
    ASSERT_NE(glass, nullptr);
    const QImage glassImage = glass->grab().toImage();
    bool glassDrawn = false;
    for (int y = 0; y < glassImage.height() && !glassDrawn; ++y) {
        for (int x = 0; x < glassImage.width() && !glassDrawn; ++x) {
            glassDrawn = glassImage.pixelColor(x, y) != glassImage.pixelColor(0, 0);
        }
    }
    EXPECT_TRUE(glassDrawn) << "the search pill's glass";

    // Escape closes the open menu.
    QTest::mouseClick(shelf->sortButton(), Qt::LeftButton);
    ASSERT_TRUE(shelf->sortButton()->menuOpen());
    ASSERT_EQ(shownNamed("sortMenuOverlay"), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !shelf->sortButton()->menuOpen(); }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return shownNamed("sortMenuOverlay") == 0; }, 15000));

    // Open again, then sign out: the home page with the shelf and its button goes.
    QTest::mouseClick(shelf->sortButton(), Qt::LeftButton);
    ASSERT_TRUE(shelf->sortButton()->menuOpen());
    QPointer<discovery::ui::BookListPage> shelfPtr(shelf);
    shell->session().signOut().exitLogin();
    ASSERT_TRUE(test::waitUntil([&] { return shelfPtr.isNull(); }, 15000));
    EXPECT_TRUE(shell->homeWindow()->findChildren<QWidget*>("sortMenuOverlay").isEmpty())
        << "no menu is left on the window to call into the gone button";
}

// Two books without ids: a deletion takes only the tapped card; nothing is sent for it.
TEST_F(DiscoveryShelfTest, DeletingOneOfTwoBooksWithoutIdsLeavesTheOther) {
    service->state<local::BookServiceState>().books =
        QJsonArray{QJsonObject{{"book_name", "无号甲"}, {"block_count", 0}, {"type", 2}},
                   QJsonObject{{"book_name", "无号乙"}, {"block_count", 0}, {"type", 2}}};
    signIn();
    startWithDiscovery();
    discovery::ui::BookListPage* shelf = openShelf();
    ASSERT_NE(shelf, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return shelf->grid()->cards().size() == 2; }, 15000));
    deleteCard(shelf, 0);
    ASSERT_TRUE(test::waitUntil([&] { return shelf->grid()->cards().size() == 1; }, 15000));
    EXPECT_EQ(shelf->grid()->cards().first().title, QStringLiteral("无号乙"));
    EXPECT_TRUE(service->requestsTo("/v1/book/delete").empty());
}

// The server confirms a deletion after the shelf went: the book's local rows go all the same and
// its notes lose their book id.
TEST_F(DiscoveryShelfTest, AConfirmedDeletionWhosePageWentClearsTheLocalRows) {
    served().pullStore.push_back(servedNote("b1", "书里的笔记", 1720000000));
    auto& books = service->state<local::BookServiceState>();
    books.books =
        QJsonArray{QJsonObject{{"book_id", 7}, {"book_name", "三体"}, {"block_count", 1}, {"type", 1}}};
    books.links = QJsonArray{QJsonObject{{"book_id", 7}, {"block_id", "b1"}, {"user_id", 12}}};
    signIn();
    startWithDiscovery();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
    ASSERT_TRUE(startUpSettled());
    discovery::ui::BookListPage* shelf = openShelf();
    ASSERT_NE(shelf, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return shelf->grid()->cards().size() == 1; }, 15000));
    // The book's page binds its note and stores the book.
    QTest::mouseClick(shelf->grid()->viewport(), Qt::LeftButton, {}, shelf->grid()->coverRect(0).center());
    auto* page = shell->homeWindow()->findChild<discovery::ui::DiscoveryPage*>("discoveryPage");
    const auto bookIdOf = [](const QString& uid) {
        const auto rows = db::DBManager::instance().select(
            QStringLiteral("SELECT book_id FROM TABLE_NOTE_LIST WHERE unique_id = ?"), {uid});
        return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("book_id")).toLongLong() : -1;
    };
    ASSERT_TRUE(test::waitUntil([&] { return bookIdOf("b1") == 7; }, 15000));
    db::BookHelper rows(shell->session().services().typedStore());
    const auto storedBook = [&] {
        for (const BookCover& b : rows.getBooksList()) {
            if (b.bookId == 7) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(test::waitUntil(storedBook, 15000));
    page->bookNavigator()->pop();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return qobject_cast<discovery::ui::BookListPage*>(page->bookNavigator()->topPage()) != nullptr;
        },
        15000));
    shelf = qobject_cast<discovery::ui::BookListPage*>(page->bookNavigator()->topPage());

    service->setBehaviour("/v1/book/delete/7", local::Behaviour{.delayMs = 600, .times = 1});
    deleteCard(shelf, 0);
    ASSERT_TRUE(test::waitUntil([&] { return shelf->grid()->cards().isEmpty(); }, 15000));
    // The shelf goes before the answer.
    QPointer<discovery::ui::BookListPage> shelfPtr(shelf);
    delete shelf;
    ASSERT_TRUE(shelfPtr.isNull());
    ASSERT_TRUE(test::waitUntil([&] { return !service->requestsTo("/v1/book/delete/7").empty(); }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return !storedBook() && bookIdOf("b1") <= 0; }, 15000))
        << "the book's rows are gone and its note is free";
}

// A stored cover the storage does not have yet: the card shows the grey refresh mark; once the
// object is there, a tap on the mark draws the cover from a freshly signed address.
TEST_F(DiscoveryShelfTest, AFailedStoredThemeCoverShowsTheReloadMarkAndATapLoadsIt) {
    ServedStorage storage(*service);
    auto& themes = service->state<local::ThemeServiceState>();
    themes.put(QJsonObject{{"unique_id", "th1"},
                           {"name", "封面"},
                           {"cover", "test/12/theme/cover1.png"},
                           {"blocks", QJsonArray{}},
                           {"status", 1}},
               QDateTime::currentDateTime());
    signIn();
    QTemporaryDir runtime;
    auto media = hublessMedia(runtime);
    startWithDiscovery(media.get());
    discovery::ui::DiscoveryPage* page = openFeature(discovery::DiscoveryFeature::themeRecord);
    ASSERT_NE(page, nullptr);
    auto* list = qobject_cast<discovery::ui::ThemeListPage*>(page->themeNavigator()->topPage());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return list->grid()->cards().size() == 1; }, 15000));
    discovery::ui::CoverGridView* grid = list->grid();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            grid->viewport()->repaint();
            return !grid->reloadRect(0).isEmpty();
        },
        15000))
        << "every source failed: the mark shows";
    const QRect mark = grid->reloadRect(0);
    EXPECT_EQ(mark.size(), QSize(32, 32));
    EXPECT_TRUE(grid->coverRect(0).contains(mark));

    // The object arrives; the tap signs it anew and draws it.
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    service->state<local::TransferState>().objects.insert(QStringLiteral("test/12/theme/cover1.png"), png);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, mark.center());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QImage shown = grid->viewport()->grab().toImage();
            const QPoint at = grid->coverRect(0).topLeft() + QPoint(6, 6);
            return shown.pixelColor(at * shown.devicePixelRatio()).red() > 200 &&
                   shown.pixelColor(at * shown.devicePixelRatio()).green() < 60;
        },
        15000))
        << "the cover is drawn";
    EXPECT_TRUE(grid->reloadRect(0).isEmpty());
}
