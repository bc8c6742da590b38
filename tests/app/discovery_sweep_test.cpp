// The book and theme pages' cards act as the notes page's do, in the composed window against the
// local service: a tap opens the note's detail, and every value their card menus offer has a row
// here that presses it on both pages and looks for its effect (a request the service took, a
// frame on the sync socket, a dialog over the window, the clipboard). A value a detail menu offers
// without a row fails the sweep. Both composers collect links and record.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "app/discovery_detail_wiring.h"
#include "app/discovery_page_wiring.h"
#include "app/safety_box_wiring.h"
#include "controls/ui/route_navigator.h"
#include "detail/note_detail_logic.h"
#include "detail/ui/note_detail_dialog.h"
#include "detail/ui/note_detail_page.h"
#include "discovery/book_detail_logic.h"
#include "discovery/theme_detail_logic.h"
#include "discovery/ui/book_detail_page.h"
#include "discovery/ui/book_list_page.h"
#include "discovery/ui/cover_grid_view.h"
#include "discovery/ui/discovery_page.h"
#include "discovery/ui/theme_detail_page.h"
#include "discovery/ui/theme_list_page.h"
#include "discovery/ui/theme_select_bottom_sheet.h"
#include "discovery_fixture.h"
#include "foundation/debounce.h"
#include "foundation/file_dialog_service.h"
#include "local_service/routes/book_state.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/folder_state.h"
#include "local_service/routes/parse_state.h"
#include "local_service/routes/theme_state.h"
#include "local_service/routes/vault_state.h"
#include "notes/composer/inline_edit/ui/edit_content.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/folders/ui/folder_select_dialog.h"
#include "notes/ui/note_list_view.h"
#include "sharing/ui/get_video_and_voice.h"
#include "sharing/ui/share_page.h"

using namespace vorlen;

namespace {

// Drives a book page and a theme page that both list the same seeded note, and checks what
// pressing their card menus, header buttons and composers does at the local service or on screen.
// A fixture seeds the service, signs in and starts the window; open() then picks the page on which
// its other helpers act. A static table maps a menu value to a press with its check. One test
// compares the offered values with that table, and a parameterized one runs its entries in fresh
// windows. Effects arrive asynchronously, so checks poll with a time limit instead of reading
// once.
enum class Page { book, theme };

// Besides failure messages, this text ends the generated test names and the link typed into the
// composer, so the two pages must keep different names made of letters, digits or underscores.
const char* nameOf(Page p) {
    return p == Page::book ? "book" : "theme";
}

// Declared ahead because Press names the fixture in its signature while the fixture's rows()
// returns a map of Press; a reference to the incomplete type is enough here.
class DiscoverySweepTest;
using Press = std::function<void(DiscoverySweepTest&, Page)>;

class DiscoverySweepTest : public DiscoveryWindowTest {
public:
    // Shared by the test that checks the offered values and the one that presses them. The page is
    // handed to the press because some effects, such as the delete, are looked up per page.
    static const std::map<QString, Press>& rows();

    /// Note "n1" in book 7 and theme "th1", a folder for the moves; the window started.
    void startWithNotes(bool recording = false) {
        // The Word export's document comes from the storage.
        storage.emplace(*service);
        // All seeding happens before signIn() and start(), so the window finds the folder, note,
        // book and theme at its first requests.
        service->state<local::FolderServiceState>().folders.push_back(servedFolder(5, 0, 1, "工作区"));
        served().pullStore.push_back(servedNote("n1", "第一条", 1720000000));
        auto& books = service->state<local::BookServiceState>();
        books.books =
            QJsonArray{QJsonObject{{"book_id", 7}, {"book_name", "三体"}, {"block_count", 1}, {"type", 1}}};
        // This link is what puts "n1" into book 7, while the theme names the note in its own
        // "blocks" array. Both pages therefore show one and the same note.
        books.links = QJsonArray{QJsonObject{{"book_id", 7}, {"block_id", "n1"}, {"user_id", 12}}};
        service->state<local::ThemeServiceState>().put(
            QJsonObject{{"unique_id", "th1"}, {"name", "读书"}, {"blocks", QJsonArray{"n1"}}, {"status", 1}},
            QDateTime::currentDateTime());
        signIn();
        start([this, recording](AppShell& s) {
            NotesPageExtras extras;
            if (recording) {
                // The button shows with a recording to open (the real one: discovery_recording_test).
                extras.openRecording = [] {};
            }
            // As the program does: the safety box's pages before the discovery page.
            installSafetyBox(s, extras, nullptr).setWaits(10, 1000, 0);
            discovery = &installDiscoveryPage(s, extras, {extras.editorImages});
            return extras;
        });
        // The service keeps a pointer to this fixture's member, which is why TearDown() takes it
        // out again before the fixture dies.
        FileDialogService::setInstance(&dialogs);  // after the window's own
        ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
        // The archive row counts frames on the sync socket, so no test goes on to press anything
        // before the connection stands.
        ASSERT_TRUE(
            test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    }
    /// The page of book 7 or theme "th1" with its note listed.
    QWidget* open(Page p) {
        // Goes through the list page to the detail page as a user would and remembers it in
        // `shown`, on which detailList() and the menu helpers depend. Returns null when the
        // feature, the grid, its cards or the listed note do not turn up; callers must check this
        // before using the helpers.
        discovery::ui::DiscoveryPage* page = openFeature(
            p == Page::book ? discovery::DiscoveryFeature::books : discovery::DiscoveryFeature::themeRecord);
        if (!page) {
            return nullptr;
        }
        controls::RouteNavigator* navigator =
            p == Page::book ? page->bookNavigator() : page->themeNavigator();
        // A navigator that already has its detail page on top needs no tap. The page is only noted
        // as the current one, without waiting for its list again.
        if (p == Page::book
                ? qobject_cast<discovery::ui::BookDetailPage*>(navigator->topPage()) != nullptr
                : qobject_cast<discovery::ui::ThemeDetailPage*>(navigator->topPage()) != nullptr) {
            shown = navigator->topPage();
            return shown;
        }
        // The two list pages share the grid type but no cast target, so both are tried. Any other
        // page on top leaves this null, and open() gives up.
        discovery::ui::CoverGridView* grid = nullptr;
        if (auto* shelf = qobject_cast<discovery::ui::BookListPage*>(navigator->topPage())) {
            grid = shelf->grid();
        } else if (auto* themes = qobject_cast<discovery::ui::ThemeListPage*>(navigator->topPage())) {
            grid = themes->grid();
        }
        if (!grid || !test::waitUntil([&] { return !grid->cards().isEmpty(); }, 15000)) {
            return nullptr;
        }
        // One book and one theme are seeded, so the first cover is the wanted one.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->coverRect(0).center());
        // Must be set before the wait, because detailList() searches below `shown`. It is read
        // straight after the click, so the navigator has to have the detail page on top by then.
        shown = navigator->topPage();
        const bool listedThere = test::waitUntil(
            [&] {
                // A list without a valid rectangle for card 0 does not count yet: the helpers
                // compute their click points from that rectangle.
                auto* list = detailList();
                return list && list->cardRect(0).isValid();
            },
            15000);
        return listedThere ? shown.data() : nullptr;
    }
    // Looks only below the page last opened, so a list of the same name on the other page is not
    // picked up. Null when no page was opened or the page has been deleted.
    notes::ui::NoteListView* detailList() const {
        return shown ? shown->findChild<notes::ui::NoteListView*>("detailNoteList") : nullptr;
    }
    // Reads the notes from the page's logic in the session's registry rather than from the widget.
    // A logic that is not registered gives an empty list, the same as a page without notes.
    QList<ContentBean> pageNotes(Page p) const {
        PageControllerRegistry& registry = shell->session().controllers();
        if (p == Page::book) {
            auto* logic = registry.find<discovery::BookDetailLogic>();
            return logic ? logic->noteList() : QList<ContentBean>{};
        }
        auto* logic = registry.find<discovery::ThemeDetailLogic>();
        return logic ? logic->noteList() : QList<ContentBean>{};
    }
    /// The card's right-click menu: its values, after choosing `value`.
    QStringList cardMenu(const QString& value) {
        notes::ui::NoteListView* list = detailList();
        // Scrolling and then repainting at once comes before cardRect() is read, so that the click
        // point fits what the list shows now. The other card helpers keep the same order.
        list->scrollToNote(0);
        list->viewport()->repaint();
        return contextMenuAt(list, list->cardRect(0).center(), value);
    }
    /// The header's more menu: its values, after choosing `value`.
    QStringList moreMenu(const QString& value) {
        notes::ui::NoteListView* list = detailList();
        list->scrollToNote(0);
        list->viewport()->repaint();
        const auto card = list->cardLayout(0);
        // The layout's rectangles are relative to the card, clicks are relative to the viewport.
        // With a card at (20, 100) and a button rectangle at (300, 8), the translated rectangle
        // starts at (320, 108). Without a layout the point stays null.
        const QPoint at = card ? card->more.translated(list->cardRect(0).topLeft()).center() : QPoint();
        return chooseFromPopup([&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at); }, value);
    }
    /// Clicks the card's header button `id`.
    void header(notes::cards::HeaderActionId id) {
        notes::ui::NoteListView* list = detailList();
        list->scrollToNote(0);
        list->viewport()->repaint();
        const auto card = list->cardLayout(0);
        // A card without a layout yields an empty list, so the loop is skipped and the failure
        // below is reported.
        for (const auto& a : card ? card->actions : QList<notes::ui::CardLayout::Action>{}) {
            if (a.action.id == id) {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                  a.rect.translated(list->cardRect(0).topLeft()).center());
                // Leaves at the first match; falling through would report a failure after a
                // successful click.
                return;
            }
        }
        // Not fatal, so the calling row still goes on to its own check and reports the absent
        // effect as well.
        ADD_FAILURE() << "no such header button";
    }
    /// Chooses `value` from the card menu, else from the more menu.
    void choose(const QString& value) {
        // cardMenu() has already made the choice if the value is in the list it returns, so the
        // more menu is opened only when it is not. If neither menu has the value, nothing is
        // reported here; the row's effect check fails instead.
        if (!cardMenu(value).contains(value)) {
            moreMenu(value);
        }
    }
    QList<QJsonObject> sentTo(const QString& path) const {
        QList<QJsonObject> out;
        for (const auto& r : service->requestsTo(path)) {
            // A body that is not a JSON object becomes an empty object, so the result still has
            // one entry per request.
            out << QJsonDocument::fromJson(r.body).object();
        }
        return out;
    }
    bool sentWith(const QString& path, const QString& key, int value) const {
        const QList<QJsonObject> bodies = sentTo(path);
        // QJsonValue compares type as well as value: a body with the number 1 matches, one with
        // true or "1" does not, nor does one without the key.
        return std::any_of(bodies.begin(), bodies.end(),
                           [&](const QJsonObject& o) { return o.value(key) == value; });
    }
    // Counts from the start of the service's record, so a caller takes the number before its press
    // and waits for it to grow.
    int framesOf(const QString& event) const {
        return int(service->state<local::SyncSocketState>().framesOf(event).size());
    }
    // Searches the top-level widgets and their children, since a dialog may be a window of its own
    // or a widget laid over the home window. Hidden instances are passed over. After the time
    // limit it returns null, which the caller has to check.
    template <class T>
    T* shownOver() const {
        T* found = nullptr;
        test::waitUntil(
            [&] {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (auto* w = qobject_cast<T*>(top); w && w->isVisible()) {
                        found = w;
                    }
                    for (T* w : top->findChildren<T*>()) {
                        if (w->isVisible()) {
                            found = w;
                        }
                    }
                }
                return found != nullptr;
            },
            15000);
        return found;
    }
    /// Closes whatever dialog a row left over the window.
    static void closeDialogs() {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            // Rejecting takes the cancel path, so a folder or theme dialog that a row merely
            // opened is closed without a choice.
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible()) {
                dialog->reject();
            }
        }
        // Widgets released with deleteLater() would otherwise wait for the event loop; delivering
        // those events here removes them before the window is torn down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The order matters: the file dialogs are unhooked first, then the window goes, then the
    // storage, which was built on the service, and the base class cleans up last.
    void TearDown() override {
        FileDialogService::setInstance(nullptr);
        shell.reset();  // before the storage it was given
        storage.reset();
        DiscoveryWindowTest::TearDown();
    }

    // Clears itself when the page is deleted, so detailList() returns null instead of searching a
    // dead widget.
    QPointer<QWidget> shown;
    // The export rows set its folder before they choose their entry, which makes that folder the
    // picked one.
    CancelledDialogs dialogs;
    // Optional because it needs the running service to be built, and because TearDown() must
    // destroy it at a set point, after the window.
    std::optional<ServedStorage> storage;
};

const std::map<QString, Press>& DiscoverySweepTest::rows() {
    static const std::map<QString, Press> table{
        {"favor",
         [](DiscoverySweepTest& t, Page) {
             t.choose("favor");
             EXPECT_TRUE(test::waitUntil(
                 [&] { return t.sentWith("/v1/block/update-collect", "is_collect", 1); }, 15000));
         }},
        {"todo",
         [](DiscoverySweepTest& t, Page) {
             t.header(notes::cards::HeaderActionId::todo);
             EXPECT_TRUE(
                 test::waitUntil([&] { return t.sentWith("/v1/block/update-todo", "is_todo", 1); }, 15000));
         }},
        {"copy",
         [](DiscoverySweepTest& t, Page) {
             // Emptied first, so that text left from before cannot pass for the copied note.
             QGuiApplication::clipboard()->clear();
             t.header(notes::cards::HeaderActionId::copy);
             EXPECT_TRUE(test::waitUntil(
                 [&] { return QGuiApplication::clipboard()->text().contains(QStringLiteral("第一条")); },
                 15000));
         }},
        {"archive",
         [](DiscoverySweepTest& t, Page) {
             const int before = t.framesOf("batch_archive_block");
             t.choose("archive");
             EXPECT_TRUE(test::waitUntil([&] { return t.framesOf("batch_archive_block") > before; }, 15000))
                 << "the archive goes out on the sync socket";
         }},
        {"delete",
         [](DiscoverySweepTest& t, Page p) {
             t.choose("delete");
             EXPECT_TRUE(
                 test::waitUntil([&] { return !t.sentTo("/v1/block/update-status").isEmpty(); }, 15000));
             EXPECT_TRUE(test::waitUntil(
                 [&] {
                     // The request alone is not enough: the page's own list must drop the note
                     // too. The list is fetched anew on each poll, as it is a copy.
                     const QList<ContentBean> notes = t.pageNotes(p);
                     return std::none_of(notes.begin(), notes.end(), [](const ContentBean& n) {
                         return n.unique_id == QStringLiteral("n1");
                     });
                 },
                 15000))
                 << "the card leaves the page";
         }},
        {"share",
         [](DiscoverySweepTest& t, Page) {
             t.header(notes::cards::HeaderActionId::share);
             EXPECT_NE(t.shownOver<sharing::SharePage>(), nullptr);
         }},
        {"theme",
         [](DiscoverySweepTest& t, Page) {
             t.choose("theme");
             EXPECT_NE(t.shownOver<discovery::ui::ThemeSelectBottomSheet>(), nullptr);
         }},
        {"moveToFolder",
         [](DiscoverySweepTest& t, Page) {
             t.choose("moveToFolder");
             EXPECT_NE(t.shownOver<FolderSelectDialog>(), nullptr);
         }},
        {"append",
         [](DiscoverySweepTest& t, Page) {
             t.header(notes::cards::HeaderActionId::append);
             EXPECT_NE(t.shownAppendDialog(), nullptr);
         }},
        {"noteTop",
         [](DiscoverySweepTest& t, Page p) {
             // Matches sweepCases(), which lists this value for the theme page only.
             ASSERT_EQ(p, Page::theme) << "no pin inside a book";
             t.choose("noteTop");
             EXPECT_TRUE(
                 test::waitUntil([&] { return t.sentWith("/v1/block/update-block", "is_top", 1); }, 15000));
         }},
        {"related",
         [](DiscoverySweepTest& t, Page) {
             t.choose("related");
             QPointer<detail::ui::NoteDetailDialog> dialog = shownDetailDialog(15000);
             ASSERT_FALSE(dialog.isNull());
             EXPECT_EQ(dialog->page()->logic()->noteUniqueId(), QStringLiteral("n1"));
             // This row and aiBrainStorm open the same dialog; the right-hand tab tells them
             // apart, 2 here and 3 there.
             EXPECT_EQ(dialog->page()->logic()->initialRightTabIndex(), 2);
         }},
        {"aiBrainStorm",
         [](DiscoverySweepTest& t, Page) {
             t.choose("aiBrainStorm");
             QPointer<detail::ui::NoteDetailDialog> dialog = shownDetailDialog(15000);
             ASSERT_FALSE(dialog.isNull());
             EXPECT_EQ(dialog->page()->logic()->initialRightTabIndex(), 3);
         }},
        {"exportPdf",
         [](DiscoverySweepTest& t, Page) {
             // Lives until the end of the lambda, so the file is checked before the folder and its
             // content are removed.
             QTemporaryDir folder;
             t.dialogs.folder = folder.path();
             t.choose("exportPdf");
             const QString path = exportedFile(folder.path(), "pdf");
             ASSERT_FALSE(path.isEmpty()) << "one PDF in the picked folder";
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             // PDF files begin with this signature, so an empty file or an error text does not
             // pass.
             EXPECT_TRUE(file.readAll().startsWith("%PDF"));
         }},
        {"exportWord",
         [](DiscoverySweepTest& t, Page) {
             QTemporaryDir folder;
             t.dialogs.folder = folder.path();
             t.choose("exportWord");
             const QString path = exportedFile(folder.path(), "docx");
             ASSERT_FALSE(path.isEmpty()) << "one Word file in the picked folder";
             EXPECT_GT(QFileInfo(path).size(), 0);
         }},
        {"encrypt",
         [](DiscoverySweepTest& t, Page) {
             t.choose("encrypt");
             EXPECT_TRUE(test::waitUntil(
                 [&] {
                     // Found by object name below the home window, and it must be visible. This
                     // row stores no vault password beforehand, unlike the moveInSafetyBox row.
                     auto* dialog =
                         t.shell->homeWindow()->findChild<QDialog*>(QStringLiteral("safetyBoxPwdDialog"));
                     return dialog && dialog->isVisible();
                 },
                 15000))
                 << "the password page asks first";
         }},
        {"moveInSafetyBox",
         [](DiscoverySweepTest& t, Page) {
             // With the password stored before the entry is chosen, the expected effect is the
             // request itself and not a password dialog.
             t.service->state<local::VaultState>().setPassword(
                 local::CoherentState::userOf(*t.service, "tok"), QStringLiteral("1234"));
             t.choose("moveInSafetyBox");
             EXPECT_TRUE(test::waitUntil(
                 [&] { return t.sentWith("/v1/vault/update_is_vault", "is_vault", 1); }, 15000));
         }},
        {"edit",
         [](DiscoverySweepTest& t, Page) {
             t.header(notes::cards::HeaderActionId::edit);
             EXPECT_NE(t.shownOver<notes::EditContent>(), nullptr);
         }},
    };
    return table;
}

}  // namespace

// A tap on a card's text opens the note's detail over the window, on both pages.
TEST_F(DiscoverySweepTest, ACardTapOnABookOrAThemePageOpensItsDetail) {
    startWithNotes();
    // Both pages are opened in one window, so open() switches `shown` from the book to the theme
    // between the passes.
    for (const Page p : {Page::book, Page::theme}) {
        ASSERT_NE(open(p), nullptr) << nameOf(p);
        QPointer<detail::ui::NoteDetailDialog> dialog = tapFirstCardForDetail(detailList());
        ASSERT_FALSE(dialog.isNull()) << nameOf(p);
        EXPECT_EQ(dialog->page()->logic()->noteUniqueId(), QStringLiteral("n1")) << nameOf(p);
        QTest::keyClick(dialog, Qt::Key_Escape);
        // The dialog may be hidden or deleted by closing, and either counts. Waiting for it keeps
        // the next pass from starting with a dialog over the window.
        EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }, 15000));
    }
}

// Every value the two pages' card menus offer has a row; inside a book there is no pin, and
// neither page offers the batch selection (it would need the batch bar in the composer's place).
TEST_F(DiscoverySweepTest, EveryOfferedValueHasARowAndTheInBookRulesHold) {
    startWithNotes();
    for (const Page p : {Page::book, Page::theme}) {
        ASSERT_NE(open(p), nullptr) << nameOf(p);
        // A set, because a value may stand in both menus. It also makes each count 0 or 1, which
        // the pin check relies on.
        std::set<QString> offered;
        for (const QString& v : cardMenu(QString())) {
            offered.insert(v);
        }
        for (const QString& v : moreMenu(QString())) {
            offered.insert(v);
        }
        // Without this, two empty menus would pass the batch check and the loop over the rows
        // without testing anything.
        EXPECT_FALSE(offered.empty()) << nameOf(p);
        EXPECT_EQ(offered.count("batch"), 0u) << nameOf(p);
        EXPECT_EQ(offered.count("noteTop"), p == Page::book ? 0u : 1u) << nameOf(p);
        for (const QString& v : offered) {
            EXPECT_TRUE(rows().count(v))
                << nameOf(p) << " offers \"" << v.toStdString() << "\" without a row";
        }
    }
}

// Each row pressed on each page in a window of its own, so that no row sees another's effects.
class DiscoverySweepRowTest : public DiscoverySweepTest,
                              public ::testing::WithParamInterface<std::tuple<const char*, Page>> {};

TEST_P(DiscoverySweepRowTest, PressingTheEntryHasItsEffect) {
    // Safe to read as Latin-1 because the values in sweepCases() are plain ASCII.
    const QString value = QString::fromLatin1(std::get<0>(GetParam()));
    const Page p = std::get<1>(GetParam());
    startWithNotes();
    ASSERT_NE(open(p), nullptr);
    const auto it = rows().find(value);
    // A name in sweepCases() that has no row stops here, before the end iterator would be
    // dereferenced.
    ASSERT_NE(it, rows().end());
    it->second(*this, p);
    closeDialogs();
}

// Gives 16 values times two pages plus the pin, 33 cases in all. The list is separate from the
// table, so a new row is pressed only once its name is added here too. The tuples hold bare
// pointers, which stay valid because they point at string literals.
std::vector<std::tuple<const char*, Page>> sweepCases() {
    std::vector<std::tuple<const char*, Page>> cases;
    for (const char* v :
         {"favor", "todo", "copy", "archive", "delete", "share", "theme", "moveToFolder", "append", "related",
          "aiBrainStorm", "edit", "exportPdf", "exportWord", "encrypt", "moveInSafetyBox"}) {
        cases.emplace_back(v, Page::book);
        cases.emplace_back(v, Page::theme);
    }
    cases.emplace_back("noteTop", Page::theme);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(BookAndThemePages, DiscoverySweepRowTest, ::testing::ValuesIn(sweepCases()),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, Page>>& info) {
                             // Builds names such as "favor_book". GoogleTest requires them to be
                             // unique and made of letters, digits and underscores, so the menu
                             // values must keep to that as well.
                             return std::string(std::get<0>(info.param)) + "_" +
                                    nameOf(std::get<1>(info.param));
                         });

// The link button of both composers: a link collected on the theme page joins the theme at the
// service; on the book page the note carries the book id and shows there. "录音总结" is offered on
// both.
TEST_F(DiscoverySweepTest, BothComposersCollectLinksIntoTheirPageAndOfferTheRecording) {
    startWithNotes(true);
    for (const Page p : {Page::theme, Page::book}) {
        QWidget* page = open(p);
        ASSERT_NE(page, nullptr) << nameOf(p);
        auto* bar = page->findChild<notes::ContentBottom*>("detailComposer");
        ASSERT_NE(bar, nullptr);
        // Offered here; what a recording made on the page does is tests/app/discovery_recording_test.cpp's.
        auto* record = bar->findChild<QToolButton*>("recordingSummaryButton");
        ASSERT_NE(record, nullptr) << nameOf(p) << ": the recording button";
        EXPECT_TRUE(record->isVisible()) << nameOf(p);

        auto* button = bar->findChild<QToolButton*>("linkButton");
        ASSERT_NE(button, nullptr) << nameOf(p);
        ASSERT_TRUE(button->isVisible()) << nameOf(p);
        QTest::mouseClick(button, Qt::LeftButton);
        sharing::GetVideoAndVoice* dialog = shownOver<sharing::GetVideoAndVoice>();
        ASSERT_NE(dialog, nullptr) << nameOf(p);
        // Cleared so that the typed link is the whole text, whatever the field held when the
        // dialog opened.
        dialog->input()->clear();
        dialog->input()->setFocus();
        // Ends in the page's name, so the second pass does not collect the same link as the first.
        const QString link = QStringLiteral("https://www.example.com/") + nameOf(p);
        QTest::keyClicks(dialog->input(), link);
        // The second pass may come while this key is still held from the first; the confirm button
        // is pressed only once it is free.
        ASSERT_TRUE(test::waitUntil([] { return !Debouncer::instance().isTaken("extractVideo"); }, 15000));
        auto& parse = service->state<local::ParseState>();
        // The service keeps its tasks across both passes, so the new one is recognised by growth:
        // if the first pass ends with one task, the second waits for two.
        const qsizetype before = parse.tasks.size();
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return parse.tasks.size() == before + 1; }, 15000)) << nameOf(p);
        const QJsonObject task = parse.tasks.last().body;
        // Ties the task at the service to the note on the page; both checks below look for this
        // id.
        const QString uid = task.value("unique_id").toString();
        if (p == Page::theme) {
            auto& themes = service->state<local::ThemeServiceState>();
            EXPECT_TRUE(test::waitUntil(
                [&] {
                    // The theme is read afresh on each poll. An absent theme or "blocks" value
                    // gives an empty array, so the wait simply goes on.
                    return themes.themes.value("th1").value("blocks").toArray().contains(QJsonValue(uid));
                },
                15000))
                << "the collected note joins the theme";
        } else {
            // Needs no wait: the book id travels in the task's own body, which has already
            // arrived, whereas the theme's list is updated separately.
            EXPECT_EQ(task.value("book_id").toInteger(), 7) << QJsonDocument(task).toJson().toStdString();
        }
        EXPECT_TRUE(test::waitUntil(
            [&] {
                const QList<ContentBean> notes = pageNotes(p);
                return std::any_of(notes.begin(), notes.end(),
                                   [&](const ContentBean& n) { return n.unique_id == uid; });
            },
            15000))
            << nameOf(p) << ": the note shows on its page";
    }
}
