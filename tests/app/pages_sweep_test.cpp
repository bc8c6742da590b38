// The dead-control sweep of the pages other than the notes page, in the window composed as the
// program composes it, against the local service. Each page is reached as a user reaches it (the
// rail, the discovery menu, a cover, a card tap); every control it shows that the notes page does
// not has a row here, and each row presses the control with the mouse in a fresh window and looks
// for an effect (the screen, a request the service took, a file dialog, the clipboard, an address
// handed to the browser). A control that opens a menu has a row for each entry of it, pressed the
// same way. A control shown without a row fails the table check.
#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "app/ai_writing_wiring.h"
#include "app/discovery_page_wiring.h"
#include "app/safety_box_wiring.h"
#include "app/settings_wiring.h"
#include "assistant/ui/content_ai_helper_widget.h"
#include "control_sweep.h"
#include "controls/ui/affirm_dialog_widget.h"
#include "detail/ui/note_detail_dialog.h"
#include "discovery/ui/book_list_page.h"
#include "discovery/ui/cover_grid_view.h"
#include "discovery/ui/theme_list_page.h"
#include "discovery_fixture.h"
#include "foundation/file_dialog_service.h"
#include "local_service/routes/book_state.h"
#include "local_service/routes/folder_state.h"
#include "local_service/routes/sync_socket_state.h"
#include "local_service/routes/theme_state.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/folders/ui/folder_name_box.h"
#include "notes/folders/ui/folder_section_view.h"
#include "notes/folders/ui/folder_select_dialog.h"
#include "notes/search/ui/list_sub_menu_view.h"
#include "notes/tags/ui/tag_name_popup.h"
#include "notes/tags/ui/tag_section_view.h"
#include "settings/ui/import_page.h"
#include "support/service_round_trip.h"
#include "vl_user_tag.pb.h"

using namespace vorlen;
namespace sweep = vorlen::test::sweep;

namespace {

class PagesSweepTest;

/// A page and how a user reaches it: the widget whose controls it shows (the main window, or
/// the page's own window), null when it did not show.
struct PageRoute {
    const char* name;
    std::function<QWidget*(PagesSweepTest&)> reach;
};

/// How the table covers one control of a page.
struct Coverage {
    /// Pressed with the mouse in a fresh window: an effect must follow.
    bool pressed = true;
    /// The press opens a menu: each of its entries has a row of its own ("page|control>entry").
    bool menu = false;
    /// Pressed, but no effect this sweep can see follows; the reason (listed by the table check).
    const char* noEffect = nullptr;
    /// Typed into the page's search field before the press (a search button searches for it).
    const char* typeFirst = nullptr;
    /// A menu entry whose effect is closing what it stands in (a dialog's close button).
    bool closes = false;
    /// The effect shows before the window's event loop turns again (a button that reloads at once
    /// what typing reloads a moment later).
    bool atOnce = false;
    /// Goes on from the press as the user would and checks the effect itself, for one the shared
    /// watch cannot see (the painted list's order, what reached the service).
    void (*then)(PagesSweepTest&) = nullptr;
};

const std::map<QString, Coverage>& controlTable();
const std::vector<PageRoute>& pageRoutes();

class PagesSweepTest : public DiscoveryWindowTest {
public:
    /// The program's pages over two notes, book 7 and theme "th1" holding "n1", one folder.
    void startAll() {
        service->state<local::FolderServiceState>().folders.push_back(servedFolder(5, 0, 1, "工作区"));
        // Created n1, lg, n3, n2; edited lg, n2, n1, n3: each of the four orders lists them
        // differently.
        PulledItem first = servedNote("n1", "第一条", 1720000000, {"读书"});
        first.set_update_time(1720000200);
        served().pullStore.push_back(first);
        served().pullStore.push_back(servedNote("n2", "第二条", 1720000100));
        PulledItem third = servedNote("n3", "第三条", 1720000050);
        third.set_update_time(1720000300);
        served().pullStore.push_back(third);
        PulledItem longNote = servedNote("lg", "图文长文", 1720000020);
        longNote.set_type(9);
        served().pullStore.push_back(longNote);
        vl_user_tag::VlUserTag::VlUserTagItem tag;
        tag.set_name("读书");
        tag.set_update_time(1720000000);
        service->state<local::TagServiceState>().tags.push_back(tag);
        auto& books = service->state<local::BookServiceState>();
        books.books =
            QJsonArray{QJsonObject{{"book_id", 7}, {"book_name", "三体"}, {"block_count", 1}, {"type", 1}}};
        books.links = QJsonArray{QJsonObject{{"book_id", 7}, {"block_id", "n1"}, {"user_id", 12}}};
        service->state<local::ThemeServiceState>().put(
            QJsonObject{{"unique_id", "th1"}, {"name", "读书"}, {"blocks", QJsonArray{"n1"}}, {"status", 1}},
            QDateTime::currentDateTime());
        signIn();
        start([this](AppShell& s) {
            NotesPageExtras extras;
            // As the program does: the safety box's pages before the discovery page.
            installSafetyBox(s, extras, nullptr).setWaits(10, 1000, 0);
            discovery = &installDiscoveryPage(s, extras, {extras.editorImages});
            installAiWritingPage(s);
            installSettingsPages(s, SettingsExtras{});
            return extras;
        });
        FileDialogService::setInstance(&dialogs);  // after the window's own
        // Every page's addresses go to the system browser through the window's one opener.
        shell->setUrlOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
        shell->setQuitHandler([this] { quitAsked = true; });
        ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 4; }, 15000));
        ASSERT_TRUE(
            test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
        // The start's catch-up and what it pulls are over: a request they make later is no
        // control's effect.
        ASSERT_TRUE(startUpSettled());
        home = sweep::shownWidgets(shell->homeWindow());
    }
    QWidget* window() const { return shell->homeWindow(); }
    /// A control painted inside a widget of the window (no widget of its own): its name in the
    /// table, how the pointer comes over it (what it shows on hover is no effect of the press)
    /// and how the mouse then presses it.
    struct Painted {
        QString name;
        std::function<void()> hover;
        std::function<void()> click;
    };
    /// The painted controls the notes page shows: the sub-menu's type chips, the expand pill its
    /// hover shows, the folder and tag sections' header buttons and their rows' menu buttons.
    std::vector<Painted> paintedControls(QWidget* root) const {
        std::vector<Painted> out;
        if (root != window()) {
            return out;
        }
        auto* menu = window()->findChild<notes::ListSubMenuView*>(QStringLiteral("listSubMenu"));
        if (menu && sweep::reachable(menu, window())) {
            // The pill shows while the pointer is over the bar.
            const auto overBar = [menu] {
                QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(menu->mapToGlobal(QPoint(1, 1))));
                QApplication::sendEvent(menu, &enter);
            };
            notes::SubMenuChipRow* chips = menu->chipRow();
            if (sweep::reachable(chips, window())) {
                const QList<notes::ChipType> all = chips->chips();
                for (int i = 0; i < all.size(); ++i) {
                    const QRect at = chips->chipRect(i);
                    if (at.intersects(chips->rect())) {
                        out.push_back(
                            {QStringLiteral("subMenuChip:") + notes::ListSubMenuController::chipLabel(all[i]),
                             [overBar, chips, at] {
                                 overBar();
                                 QTest::mouseMove(chips, at.center());
                             },
                             [chips, at] { QTest::mouseClick(chips, Qt::LeftButton, {}, at.center()); }});
                    }
                }
            }
            out.push_back({QStringLiteral("subMenuToggle"), overBar, [menu] {
                               QAbstractButton* pill = menu->toggleButton();
                               QTest::mouseClick(pill, Qt::LeftButton, {}, pill->rect().center());
                           }});
        }
        auto* folders = window()->findChild<FolderSectionView*>();
        if (folders && sweep::reachable(folders, window())) {
            const QRect add = folders->addButtonRect();
            out.push_back({QStringLiteral("folderSection:add"),
                           [folders, add] { QTest::mouseMove(folders, add.center()); },
                           [folders, add] { QTest::mouseClick(folders, Qt::LeftButton, {}, add.center()); }});
            if (!folders->shownIds().isEmpty()) {
                const QString id = folders->shownIds().first();
                out.push_back({QStringLiteral("folderRow:menu"),
                               [folders, id] {
                                   // Its menu button shows on the hovered row.
                                   QTest::mouseMove(folders, QPoint(1, 1));
                                   QTest::mouseMove(folders, folders->rowRect(id).center());
                               },
                               [folders, id] {
                                   QTest::mouseClick(folders, Qt::LeftButton, {},
                                                     folders->menuButtonRect(id).center());
                               }});
            }
        }
        auto* tagRows = window()->findChild<tags::TagSectionView*>();
        if (tagRows && sweep::reachable(tagRows, window())) {
            const QRect batch = tagRows->batchButtonRect();
            const QRect add = tagRows->addButtonRect();
            out.push_back(
                {QStringLiteral("tagSection:batch"),
                 [tagRows, batch] { QTest::mouseMove(tagRows, batch.center()); },
                 [tagRows, batch] { QTest::mouseClick(tagRows, Qt::LeftButton, {}, batch.center()); }});
            out.push_back({QStringLiteral("tagSection:add"),
                           [tagRows, add] { QTest::mouseMove(tagRows, add.center()); },
                           [tagRows, add] { QTest::mouseClick(tagRows, Qt::LeftButton, {}, add.center()); }});
            if (!tagRows->shownNames().isEmpty()) {
                const QString name = tagRows->shownNames().first();
                out.push_back({QStringLiteral("tagRow:menu"),
                               [tagRows, name] {
                                   QTest::mouseMove(tagRows, QPoint(1, 1));
                                   QTest::mouseMove(tagRows, tagRows->rowRect(name).center());
                               },
                               [tagRows, name] {
                                   QTest::mouseClick(tagRows, Qt::LeftButton, {},
                                                     tagRows->menuButtonRect(name).center());
                               }});
            }
        }
        return out;
    }
    /// Brings the pointer over a painted control of this name, as a user does before pressing it;
    /// nothing for a control with a widget of its own.
    void hover(const QString& name, QWidget* root) {
        for (const Painted& p : paintedControls(root)) {
            if (p.name == name) {
                p.hover();
                QApplication::processEvents();
                return;
            }
        }
    }
    /// Whether the page shows the control of this name (a widget or a painted one).
    bool shows(const QString& name, QWidget* root) const {
        for (const Painted& p : paintedControls(root)) {
            if (p.name == name) {
                return true;
            }
        }
        return sweep::controlNamed(root, name) != nullptr;
    }
    /// Presses the window's control of this name; false when it is not shown.
    bool press(const QString& name, QWidget* root = nullptr) {
        for (const Painted& p : paintedControls(root ? root : window())) {
            if (p.name == name) {
                p.hover();
                p.click();
                return true;
            }
        }
        QWidget* w = sweep::controlNamed(root ? root : window(), name);
        if (!w) {
            return false;
        }
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        return true;
    }
    /// The first cover of the book or theme list now shown, pressed; the page it opens.
    bool pressFirstCover() {
        discovery::ui::CoverGridView* grid = nullptr;
        const bool shown = test::waitUntil(
            [&] {
                for (auto* g : window()->findChildren<discovery::ui::CoverGridView*>()) {
                    if (g->isVisible() && !g->cards().isEmpty()) {
                        grid = g;
                        return true;
                    }
                }
                return false;
            },
            15000);
        if (!shown) {
            return false;
        }
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->coverRect(0).center());
        return true;
    }
    /// The controls the page shows that the notes page does not (those are the notes sweep's).
    std::set<QString> ownControls(QWidget* root, const QString& page) const {
        std::set<QString> out;
        for (const QString& c : sweep::shownWidgets(root)) {
            if (root != window() || !home.count(c)) {
                out.insert(c);
            }
        }
        if (page == QLatin1String("home")) {
            // The notes page's own: other pages standing beside it (the assistant) leave them be.
            for (const Painted& p : paintedControls(root)) {
                out.insert(p.name);
            }
        }
        return out;
    }
    /// A sign the shared watch does not see: a file dialog asked, an address opened, a quit, the
    /// notes composer's text.
    std::function<bool()> ownSigns() {
        const qsizetype asked = dialogs.asked.size();
        const qsizetype was = opened.size();
        notes::ContentBottomController* composer = parts().composer;
        const QJsonArray typed = composer ? composer->document().delta().toJson() : QJsonArray();
        const QStringList covers = coverTitles();
        return [this, asked, was, composer, typed, covers] {
            return dialogs.asked.size() > asked || opened.size() > was || quitAsked ||
                   (composer && composer->document().delta().toJson() != typed) || coverTitles() != covers;
        };
    }
    /// The titles of the covers the book or theme grid shown paints.
    QStringList coverTitles() const {
        QStringList titles;
        for (auto* g : window()->findChildren<discovery::ui::CoverGridView*>()) {
            if (g->isVisible()) {
                for (const auto& card : g->cards()) {
                    titles << card.title;
                }
            }
        }
        return titles;
    }
    /// The entries of the menu the control opens: a pop-up menu's labels, else the controls its
    /// press brings into the window or over it (a menu drawn inside it, a panel). The menu is left open.
    QStringList menuEntries(QWidget* root, const QString& control) {
        const std::set<QString> before = sweep::shownAnywhere(root);
        QStringList entries = sweep::withOpenedMenu([&] { press(control, root); }, {}, 1000);
        if (!entries.isEmpty()) {
            return entries;
        }
        // Until something new shows, then until what shows stays the same over a round of events.
        std::set<QString> now = before;
        test::waitUntil(
            [&] {
                const std::set<QString> was = now;
                now = sweep::shownAnywhere(root);
                return now != before && now == was;
            },
            5000);
        for (const QString& c : now) {
            if (!before.count(c)) {
                entries << c;
            }
        }
        return entries;
    }
    /// Closes the menu a control opened: a pop-up's, or the one drawn in the window (Escape).
    void closeMenu(QWidget* root) {
        sweep::closeOpenMenu();
        if (QWidget* focus = QApplication::focusWidget()) {
            QTest::keyClick(focus, Qt::Key_Escape);
        } else {
            QTest::keyClick(root, Qt::Key_Escape);
        }
        QApplication::processEvents();
    }
    /// Types `text` into the search field the page shows.
    void typeIntoSearch(QWidget* root, const char* text) {
        for (auto* field : root->findChildren<QLineEdit*>(QStringLiteral("searchField"))) {
            if (field->isVisible()) {
                // As an input method commits a word.
                field->setFocus();
                QInputMethodEvent commit;
                commit.setCommitString(QString::fromUtf8(text));
                QApplication::sendEvent(field, &commit);
                return;
            }
        }
        ADD_FAILURE() << "no search field shown";
    }
    /// Reaches `page`, settles, and returns its root.
    QWidget* reach(const QString& page) {
        for (const PageRoute& r : pageRoutes()) {
            if (page == QLatin1String(r.name)) {
                QWidget* root = r.reach(*this);
                if (root) {
                    test::settleWithService(*service);
                    QApplication::processEvents();
                }
                return root;
            }
        }
        return nullptr;
    }

    using DiscoveryWindowTest::openFeature;
    using DiscoveryWindowTest::service;
    using NotesPageWiringTest::listed;
    using NotesPageWiringTest::parts;

    CancelledDialogs dialogs;
    QList<QUrl> opened;
    bool quitAsked = false;
    std::set<QString> home;
};

/// The discovery page's feature: the rail's "发现", then the menu item.
QWidget* feature(PagesSweepTest& t, discovery::DiscoveryFeature f) {
    return t.openFeature(f) ? t.window() : nullptr;
}

/// The widget of this kind shown in any window, once one is.
template <class T>
T* shownWidget() {
    T* found = nullptr;
    test::waitUntil(
        [&] {
            for (QWidget* w : QApplication::allWidgets()) {
                if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) {
                    found = t;
                    return true;
                }
            }
            return false;
        },
        15000);
    return found;
}

/// The requests the service took over the sync socket for `event`, read as JSON.
QList<QJsonObject> framesSent(PagesSweepTest& t, const char* event) {
    QList<QJsonObject> out;
    for (const QJsonObject& f :
         t.service->state<local::SyncSocketState>().framesOf(QString::fromLatin1(event))) {
        out << QJsonDocument::fromJson(f.value("request").toString().toUtf8()).object();
    }
    return out;
}

/// Waits for a frame of `event` whose `key` holds `value`.
void expectFrame(PagesSweepTest& t, const char* event, const char* key, const QJsonValue& value) {
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const QList<QJsonObject> sent = framesSent(t, event);
            return std::any_of(sent.begin(), sent.end(),
                               [&](const QJsonObject& o) { return o.value(QLatin1String(key)) == value; });
        },
        15000))
        << event << " with " << key;
}

/// The list, once it holds these notes in this order.
void expectListed(PagesSweepTest& t, const QStringList& order) {
    EXPECT_TRUE(test::waitUntil([&] { return t.listed() == order; }, 15000))
        << t.listed().join(',').toStdString();
}

/// The notes the list draws, top to bottom (the home orders but the reverse ones draw the first
/// note at the bottom, next to the composer).
QStringList drawnTopDown(PagesSweepTest& t) {
    const QStringList notes = t.listed();
    notes::ui::NoteListView* list = t.parts().page->list();
    QStringList out;
    for (int r = 0; r < notes.size(); ++r) {
        const int i = list->noteIndexAtRow(r);
        out << (i >= 0 && i < notes.size() ? notes[i] : QString());
    }
    return out;
}

/// The list, once it draws these notes from top to bottom.
void expectDrawn(PagesSweepTest& t, const QStringList& order) {
    EXPECT_TRUE(test::waitUntil([&] { return drawnTopDown(t) == order; }, 15000))
        << drawnTopDown(t).join(',').toStdString();
}

/// The book list asked again in order `order`, and showing its book once more.
void expectBooksIn(PagesSweepTest& t, int order) {
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const auto& all = t.service->requests();
            return std::any_of(all.begin(), all.end(), [&](const auto& r) {
                return r.path == QLatin1String("/v1/book") &&
                       r.queryValue(QStringLiteral("sort_order")) == QString::number(order);
            });
        },
        15000))
        << "the books asked in order " << order;
    EXPECT_TRUE(
        test::waitUntil([&] { return t.coverTitles() == QStringList{QStringLiteral("三体")}; }, 15000))
        << t.coverTitles().join(',').toStdString();
}

/// In the name box the press opened: its text replaced by `name`, as typed, then "保存".
template <class Box>
void typeIntoNameBox(const QString& was, const QString& name) {
    Box* box = shownWidget<Box>();
    ASSERT_NE(box, nullptr) << "the name box opens";
    EXPECT_EQ(box->field()->text(), was);
    box->field()->setFocus();
    box->field()->selectAll();
    QTest::keyClick(box->field(), Qt::Key_Backspace);
    // As an input method commits a word.
    QInputMethodEvent commit;
    commit.setCommitString(name);
    QApplication::sendEvent(box->field(), &commit);
    QTest::mouseClick(box->saveButton(), Qt::LeftButton);
}

/// The confirmation the press opened, confirmed.
void confirmDialog(const char* title) {
    auto* dialog = shownWidget<controls::AffirmDialogWidget>();
    ASSERT_NE(dialog, nullptr) << "the confirmation opens";
    EXPECT_EQ(dialog->titleLabel()->text(), QString::fromUtf8(title));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
}

const std::vector<PageRoute>& pageRoutes() {
    using F = discovery::DiscoveryFeature;
    static const std::vector<PageRoute> routes{
        // The notes page: its controls are the notes sweep's; its menus and panels are here.
        {"home",
         [](PagesSweepTest& t) -> QWidget* {
             t.press("railEntry_/home");
             return test::waitUntil([&] { return t.parts().page->list()->isVisible(); }, 15000) ? t.window()
                                                                                                : nullptr;
         }},
        {"settings", [](PagesSweepTest& t) { return t.press("railIcon_设置") ? t.window() : nullptr; }},
        {"recycle", [](PagesSweepTest& t) { return t.press("railIcon_归档/回收站") ? t.window() : nullptr; }},
        {"import",
         [](PagesSweepTest& t) -> QWidget* {
             if (!t.press("railIcon_设置") ||
                 !test::waitUntil([&] { return sweep::controlNamed(t.window(), "settingRow:导入笔记"); },
                                  15000) ||
                 !t.press("settingRow:导入笔记")) {
                 return nullptr;
             }
             if (!test::waitUntil(
                     [&] {
                         auto* page = t.window()->findChild<settings::ui::ImportPage*>("importPage");
                         return page && page->isVisible();
                     },
                     15000)) {
                 return nullptr;
             }
             // Its import records in, before a press is judged by what changes.
             test::settleWithService(*t.service);
             QApplication::processEvents();
             return t.window();
         }},
        {"aiWriting",
         [](PagesSweepTest& t) { return t.press("railEntry_/aiWriting") ? t.window() : nullptr; }},
        {"safetyBox", [](PagesSweepTest& t) { return feature(t, F::safetyBox); }},
        {"bookList", [](PagesSweepTest& t) { return feature(t, F::books); }},
        {"bookDetail",
         [](PagesSweepTest& t) {
             return feature(t, F::books) && t.pressFirstCover() ? t.window() : nullptr;
         }},
        {"themeList", [](PagesSweepTest& t) { return feature(t, F::themeRecord); }},
        {"themeDetail",
         [](PagesSweepTest& t) {
             return feature(t, F::themeRecord) && t.pressFirstCover() ? t.window() : nullptr;
         }},
        {"assistant",
         [](PagesSweepTest& t) -> QWidget* {
             // The top bar's switch, unless the panel stands open already.
             auto* open = t.window()->findChild<assistant::ui::ContentAiHelperWidget*>();
             if (!(open && open->isOpen()) && !t.press("aiExpandRightBtn")) {
                 return nullptr;
             }
             std::set<QString> seen;
             const bool shown = test::waitUntil(
                 [&] {
                     // Its input row and the hint chips once the hints are in, then until what it
                     // shows stays the same over a round of events.
                     static const char* const parts[] = {
                         "historyButton", "newChatButton",
                         "attachButton",  "deepThinking",
                         "scopeChip",     "qt_scrollarea_viewport/vorlen::assistant::ui::HintChip[]"};
                     for (const char* part : parts) {
                         if (!sweep::controlNamed(t.window(), QString::fromLatin1(part))) {
                             return false;
                         }
                     }
                     // The panel opened to its width (its toolbar folds into 更多 while narrower).
                     auto* panel = t.window()->findChild<assistant::ui::ContentAiHelperWidget*>();
                     if (!panel || !panel->isOpen() || !panel->page() ||
                         panel->width() !=
                             int(panel->panelWidth()) + assistant::ui::ContentAiHelperWidget::kHandleWidth) {
                         return false;
                     }
                     const std::set<QString> was = seen;
                     seen = sweep::shownWidgets(t.window());
                     return seen == was;
                 },
                 15000);
             return shown ? t.window() : nullptr;
         }},
        {"detail",
         [](PagesSweepTest& t) -> QWidget* { return tapFirstCardForDetail(t.parts().page->list()).data(); }},
    };
    return routes;
}

const std::map<QString, Coverage>& controlTable() {
    static const std::map<QString, Coverage> table{
        {"home|emojiButton", {.menu = true}},
        // Its first emoji, pressed, goes into the composer.
        {"home|emojiButton>emojiPanel", {}},
        {"home|linkButton", {.menu = true}},
        {"home|linkButton>countedDialogCard/QPushButton[]", {.closes = true}},
        {"home|linkButton>linkConfirm", {}},
        {"home|linkButton>linkDialogClose", {.closes = true}},
        {"home|linkButton>linkFolderRow", {}},
        {"home|linkButton>linkFolderTrailing",
         {.noEffect = "the folder row's trailing mark; the row itself takes the press"}},
        {"home|qt_scrollarea_viewport/vorlen::editor::ToolbarButton[缩进]", {.menu = true}},
        {"home|qt_scrollarea_viewport/vorlen::editor::ToolbarButton[缩进]>formattingToolbar/"
         "vorlen::editor::ToolbarMenuRow[减少缩进]",
         {.noEffect = "an empty line has no indent to reduce"}},
        {"home|qt_scrollarea_viewport/vorlen::editor::ToolbarButton[缩进]>formattingToolbar/"
         "vorlen::editor::ToolbarMenuRow[增加缩进]",
         {}},
        {"home|searchInput/QAbstractButton[]", {.menu = true}},
        {"home|searchInput/QAbstractButton[]>searchDateRow", {}},
        {"home|searchInput/QAbstractButton[]>searchFilterPanel/QAbstractButton[无文件夹]",
         {.noEffect = "the window's notes are all outside folders: the filter lists the same ones"}},
        {"home|searchInput/QAbstractButton[]>searchFilterPanel/QAbstractButton[无标签]",
         {.noEffect = "the window's notes have no tags: the filter lists the same ones"}},
        {"home|searchInput/QAbstractButton[]>searchFilterPanel/vorlen::controls::PaintedButton[搜索]", {}},
        {"home|searchInput/QAbstractButton[]>searchFilterPanel/vorlen::controls::PaintedButton[清除条件]",
         {.noEffect = "no condition is set to clear"}},
        {"home|sendKeyArrow", {.menu = true}},
        {"home|sendKeyArrow>按 Enter 键发送", {.noEffect = "the key already chosen"}},
        {"home|sendKeyArrow>按 Shift + Enter 键发送",
         {.noEffect = "kept for the next Enter; nothing shows meanwhile"}},
        {"home|subMenuSort", {.menu = true}},
        {"home|subMenuSort>创建时间从新到旧", {.noEffect = "the order already chosen"}},
        // The newest created note drawn at the bottom before; the reverse orders draw the first
        // note of the list at the top.
        {"home|subMenuSort>创建时间从旧到新",
         {.then =
              [](PagesSweepTest& t) {
                  expectListed(t, {"n2", "n3", "lg", "n1"});
                  expectDrawn(t, {"n2", "n3", "lg", "n1"});
              }}},
        {"home|subMenuSort>编辑时间从新到旧",
         {.then =
              [](PagesSweepTest& t) {
                  expectListed(t, {"n3", "n1", "n2", "lg"});
                  expectDrawn(t, {"lg", "n2", "n1", "n3"});
              }}},
        {"home|subMenuSort>编辑时间从旧到新",
         {.then =
              [](PagesSweepTest& t) {
                  expectListed(t, {"n3", "n1", "n2", "lg"});
                  expectDrawn(t, {"n3", "n1", "n2", "lg"});
              }}},
        {"home|subMenuToggle", {}},
        {"home|subMenuChip:全部", {.noEffect = "the chip already chosen"}},
        {"home|subMenuChip:文本",
         {.then =
              [](PagesSweepTest& t) {
                  expectListed(t, {"n2", "n3", "n1"});
              }}},
        {"home|subMenuChip:图文混排", {.then = [](PagesSweepTest& t) { expectListed(t, {"lg"}); }}},
        {"home|subMenuChip:语音与录音", {.then = [](PagesSweepTest& t) { expectListed(t, {}); }}},
        {"home|subMenuChip:图片", {.then = [](PagesSweepTest& t) { expectListed(t, {}); }}},
        {"home|subMenuChip:视频", {.then = [](PagesSweepTest& t) { expectListed(t, {}); }}},
        {"home|subMenuChip:文件", {.then = [](PagesSweepTest& t) { expectListed(t, {}); }}},
        {"home|subMenuChip:位置", {.then = [](PagesSweepTest& t) { expectListed(t, {}); }}},
        {"home|folderSection:add",
         {.then =
              [](PagesSweepTest& t) {
                  typeIntoNameBox<FolderNameBox>({}, QStringLiteral("新文件夹"));
                  expectFrame(t, "create_folder", "name", QStringLiteral("新文件夹"));
              }}},
        {"home|folderRow:menu", {.menu = true}},
        {"home|folderRow:menu>重命名文件夹",
         {.then =
              [](PagesSweepTest& t) {
                  typeIntoNameBox<FolderNameBox>(QStringLiteral("工作区"), QStringLiteral("改名"));
                  expectFrame(t, "rename_folder", "name", QStringLiteral("改名"));
              }}},
        {"home|folderRow:menu>新建子文件夹",
         {.then =
              [](PagesSweepTest& t) {
                  typeIntoNameBox<FolderNameBox>({}, QStringLiteral("子文件夹"));
                  expectFrame(t, "create_folder", "name", QStringLiteral("子文件夹"));
              }}},
        {"home|folderRow:menu>删除文件夹",
         {.then =
              [](PagesSweepTest& t) {
                  confirmDialog("确定删除\"工作区\"？");
                  EXPECT_TRUE(
                      test::waitUntil([&] { return !framesSent(t, "delete_folder").isEmpty(); }, 15000));
              }}},
        {"home|tagSection:batch", {}},
        {"home|tagSection:add",
         {.then =
              [](PagesSweepTest& t) {
                  typeIntoNameBox<tags::TagNamePopup>({}, QStringLiteral("新标签"));
                  EXPECT_TRUE(
                      test::waitUntil([&] { return !framesSent(t, "manager_tag").isEmpty(); }, 15000));
              }}},
        {"home|tagRow:menu", {.menu = true}},
        {"home|tagRow:menu>置顶",
         {.then =
              [](PagesSweepTest& t) {
                  EXPECT_TRUE(
                      test::waitUntil([&] { return !framesSent(t, "manager_tag").isEmpty(); }, 15000));
              }}},
        {"home|tagRow:menu>重命名",
         {.then =
              [](PagesSweepTest& t) {
                  typeIntoNameBox<tags::TagNamePopup>(QStringLiteral("读书"), QStringLiteral("书单"));
                  expectFrame(t, "update_tag", "new_name", QStringLiteral("书单"));
              }}},
        {"home|tagRow:menu>移动到文件夹",
         {.then = [](PagesSweepTest&) { EXPECT_NE(shownWidget<FolderSelectDialog>(), nullptr); }}},
        {"home|tagRow:menu>仅删除标签",
         {.then =
              [](PagesSweepTest& t) {
                  confirmDialog("从笔记中删除标签");
                  expectFrame(t, "delete_tag", "is_only_delete", 1);
              }}},
        {"home|tagRow:menu>删除标签和笔记",
         {.then =
              [](PagesSweepTest& t) {
                  confirmDialog("删除标签及笔记");
                  expectFrame(t, "delete_tag", "is_only_delete", 0);
              }}},
        {"import|importChip:flomo", {.menu = true}},
        {"import|importChip:flomo>countedDialogCard/QPushButton[]", {.closes = true}},
        {"import|importChip:flomo>importDropZone", {}},
        {"import|importChip:flomo>importStepPicture", {}},
        {"import|importChip:Markdown", {.noEffect = "a source not offered yet: its 敬请期待 does nothing"}},
        {"import|importChip:notion", {.noEffect = "a source not offered yet: its 敬请期待 does nothing"}},
        {"import|importChip:印象笔记", {.noEffect = "a source not offered yet: its 敬请期待 does nothing"}},
        {"import|importList/QPushButton[导入中]", {.noEffect = "the tab already shown"}},
        {"import|importList/QPushButton[已完成]", {}},
        {"import|titleBack", {}},
        {"import|titleText", {}},
        {"assistant|historyButton", {}},
        {"assistant|qt_scrollarea_viewport/vorlen::editor::ToolbarMoreButton[更多]", {.menu = true}},
        {"assistant|qt_scrollarea_viewport/vorlen::editor::ToolbarMoreButton[更多]>formattingToolbar/"
         "vorlen::editor::ToolbarButton[切换标题]",
         {.noEffect = "its levels open on hover, as the notes composer's heading row shows"}},
        {"assistant|qt_scrollarea_viewport/vorlen::editor::ToolbarMoreButton[更多]>formattingToolbar/"
         "vorlen::editor::ToolbarButton[缩进]",
         {}},
        {"assistant|attachButton", {}},
        {"assistant|deepThinking", {}},
        {"assistant|newChatButton", {}},
        {"assistant|scopeChip", {}},
        {"assistant|qt_scrollarea_viewport/vorlen::assistant::ui::HintChip[]", {}},
        {"settings|settingAutoSummarySwitch", {}},
        {"settings|settingNameEdit", {}},
        {"settings|settingRow:关于我们",
         {.then =
              [](PagesSweepTest& t) {
                  ASSERT_TRUE(test::waitUntil([&] { return !t.opened.isEmpty(); }, 15000))
                      << "the address goes to the browser";
                  // The web host of the run's environment (the local service here).
                  EXPECT_TRUE(t.opened.last().scheme().startsWith(QLatin1String("http")));
                  EXPECT_EQ(t.opened.last().path(), QStringLiteral("/aboutUs"));
              }}},
        {"settings|settingRow:功能设置", {}},
        {"settings|settingRow:反馈意见", {}},
        {"settings|settingRow:导入笔记", {}},
        {"settings|settingRow:导出笔记", {}},
        {"settings|settingRow:更新日志", {}},
        {"settings|settingRow:版本号", {}},
        {"settings|settingRow:语音词库", {}},
        {"settings|userAvatarWidget", {}},
        {"recycle|recycleTabArchive", {}},
        {"recycle|recycleTabRecycle", {.noEffect = "the tab of the page already shown"}},
        {"aiWriting|template-card:notice", {}},
        {"aiWriting|template-card:report", {}},
        {"safetyBox|feature0", {.noEffect = "the tab of the page already shown"}},
        {"safetyBox|feature1", {}},
        {"safetyBox|feature2", {}},
        {"bookList|editSwitch", {}},
        {"bookList|expandMenu", {}},
        {"bookList|feature0", {}},
        {"bookList|feature1", {.noEffect = "the tab of the page already shown"}},
        {"bookList|feature2", {}},
        {"bookList|qt_scrollarea_viewport",
         {.noEffect = "the cover grid between its covers; a cover is pressed on the way to bookDetail"}},
        {"bookList|searchButton", {.typeFirst = "三体"}},
        {"bookList|sortButton", {.menu = true}},
        {"bookList|sortButton>sortRow1", {.then = [](PagesSweepTest& t) { expectBooksIn(t, 1); }}},
        {"bookList|sortButton>sortRow2", {.then = [](PagesSweepTest& t) { expectBooksIn(t, 2); }}},
        {"bookList|sortButton>sortRow3", {.then = [](PagesSweepTest& t) { expectBooksIn(t, 3); }}},
        {"bookList|sortButton>sortRow4", {.then = [](PagesSweepTest& t) { expectBooksIn(t, 4); }}},
        {"themeList|sortButton>sortRow0", {.noEffect = "the order already chosen"}},
        {"themeList|sortButton>sortRow1",
         {.noEffect = "sorts the painted grid of one theme: no order to see"}},
        {"themeList|sortButton>sortRow2",
         {.noEffect = "sorts the painted grid of one theme: no order to see"}},
        {"themeList|sortButton>sortRow3",
         {.noEffect = "sorts the painted grid of one theme: no order to see"}},
        {"bookDetail|detailBack", {}},
        {"bookDetail|feature0", {}},
        {"bookDetail|feature1", {}},
        {"bookDetail|feature2", {}},
        {"themeList|addTheme", {}},
        {"themeList|expandMenu", {}},
        {"themeList|feature0", {}},
        {"themeList|feature1", {}},
        {"themeList|feature2", {.noEffect = "the tab of the page already shown"}},
        {"themeList|qt_scrollarea_viewport",
         {.noEffect = "the cover grid between its covers; a cover is pressed on the way to themeDetail"}},
        // Typing reloads the grid a moment later; 搜索 reloads it at once.
        {"themeList|searchButton", {.typeFirst = "没有这个主题", .atOnce = true}},
        {"themeList|sortButton", {.menu = true}},
        {"themeDetail|detailBack", {}},
        {"themeDetail|editTheme", {}},
        {"themeDetail|feature0", {}},
        {"themeDetail|feature1", {}},
        {"themeDetail|feature2", {}},
        {"themeDetail|importNote", {}},
        {"detail|detailBack", {}},
        {"detail|detailExportButton", {}},
        {"detail|detailShare", {}},
        {"detail|detailTab_0", {.noEffect = "the tab already shown"}},
        {"detail|detailTab_1", {}},
        {"detail|rightTab_0", {.noEffect = "the tab already shown"}},
        {"detail|rightTab_1", {}},
        {"detail|rightTab_2", {}},
        {"detail|rightTab_3", {}},
        {"detail|windowMode", {}},
    };
    return table;
}

/// The page's own part of a row's name: "page|control" or "page|control>entry".
QString pageOf(const QString& row) {
    return row.section(u'|', 0, 0);
}
QString controlOf(const QString& row) {
    return row.section(u'|', 1).section(u'>', 0, 0);
}
QString entryOf(const QString& row) {
    return row.contains(u'>') ? row.section(u'>', 1) : QString();
}

std::string testName(const std::string& row, size_t index) {
    std::string id;
    for (char c : row) {
        id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return id + "_" + std::to_string(index);
}

class PageControlRowTest : public PagesSweepTest, public ::testing::WithParamInterface<std::string> {};
class PageEntryRowTest : public PagesSweepTest, public ::testing::WithParamInterface<std::string> {};
class PageMenuRowTest : public PagesSweepTest, public ::testing::WithParamInterface<std::string> {};

}  // namespace

// Every control each page shows has a row: a new button on any page fails here.
TEST_F(PagesSweepTest, EveryControlTheWindowShowsHasARow) {
    startAll();
    std::set<QString> noEffect;
    for (const PageRoute& route : pageRoutes()) {
        const QString page = QString::fromLatin1(route.name);
        QWidget* root = reach(page);
        ASSERT_NE(root, nullptr) << "the page " << route.name << " shows";
        const std::set<QString> shown = ownControls(root, page);
        EXPECT_TRUE(page == QLatin1String("home") || !shown.empty()) << route.name;
        for (const QString& c : shown) {
            const QString row = page + u'|' + c;
            const auto it = controlTable().find(row);
            EXPECT_TRUE(it != controlTable().end()) << "no row for the shown control " << row.toStdString();
            if (it != controlTable().end() && it->second.noEffect) {
                noEffect.insert(row + QStringLiteral(": ") + QString::fromUtf8(it->second.noEffect));
            }
        }
        // Back to the notes page for the next route.
        if (root != window()) {
            root->close();
            test::waitUntil([&] { return !root->isVisible(); }, 15000);
        }
        press(QStringLiteral("railEntry_/home"));
        test::waitUntil([&] { return parts().page->list()->isVisible(); }, 15000);
    }
    for (const QString& n : noEffect) {
        std::cout << "no effect seen: " << n.toStdString() << "\n";
    }
}

// Every entry of each menu a page's control opens has a row, read in a fresh window: a new entry
// in one of the menus fails here.
TEST_P(PageMenuRowTest, EveryEntryOfTheMenuHasARow) {
    startAll();
    const QString row = QString::fromStdString(GetParam());
    QWidget* root = reach(pageOf(row));
    ASSERT_NE(root, nullptr);
    const QStringList entries = menuEntries(root, controlOf(row));
    EXPECT_FALSE(entries.isEmpty()) << row.toStdString() << " opens a menu";
    for (const QString& e : entries) {
        EXPECT_TRUE(controlTable().count(row + u'>' + e))
            << "no row for the entry " << row.toStdString() << ">" << e.toStdString();
    }
}

// Each control of a page, pressed with the mouse in a fresh window, has an effect; one that opens
// a menu is marked so and its entries have rows of their own.
TEST_P(PageControlRowTest, PressingTheControlHasAnEffect) {
    startAll();
    const QString row = QString::fromStdString(GetParam());
    const Coverage& coverage = controlTable().at(row);
    QWidget* root = reach(pageOf(row));
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(shows(controlOf(row), root)) << "the page shows " << row.toStdString();
    if (coverage.typeFirst) {
        typeIntoSearch(root, coverage.typeFirst);
    }
    hover(controlOf(row), root);
    const sweep::EffectWatch watch(root, *service, ownSigns());
    if (coverage.atOnce) {
        press(controlOf(row), root);
        EXPECT_TRUE(watch.changed()) << "pressing " << row.toStdString() << " showed nothing at once";
        return;
    }
    const QStringList menu = sweep::withOpenedMenu([&] { press(controlOf(row), root); }, {}, 1000);
    if (!coverage.menu) {
        EXPECT_TRUE(menu.isEmpty()) << row.toStdString() << " opens a menu of "
                                    << menu.join(',').toStdString()
                                    << ": mark it so and give its entries rows";
    }
    if (coverage.menu && !menu.isEmpty()) {
        return;
    }
    if (coverage.then) {
        coverage.then(*this);
        return;
    }
    if (coverage.noEffect) {
        EXPECT_FALSE(test::waitUntil([&] { return watch.changed(); }, 3000))
            << row.toStdString() << " came to life: take its reason off\n"
            << watch.changes();
        return;
    }
    EXPECT_TRUE(test::waitUntil([&] { return watch.changed(); }, 15000))
        << "pressing " << row.toStdString() << " did nothing";
}

// Each entry of a page's menus, pressed with the mouse, has an effect beyond closing its menu
// (an entry that only closes, as a dialog's close button, must close it).
TEST_P(PageEntryRowTest, PressingTheEntryHasAnEffect) {
    startAll();
    const QString row = QString::fromStdString(GetParam());
    const Coverage& coverage = controlTable().at(row);
    QWidget* root = reach(pageOf(row));
    ASSERT_NE(root, nullptr);
    hover(controlOf(row), root);
    const sweep::EffectWatch beforeOpening(root, *service, ownSigns());
    std::optional<sweep::EffectWatch> whileOpen;
    bool pressed = false;
    const QStringList popup = sweep::withOpenedMenu([&] { press(controlOf(row), root); },
                                                    [&](const QList<sweep::MenuEntry>& entries) {
                                                        for (const sweep::MenuEntry& e : entries) {
                                                            if (e.label == entryOf(row)) {
                                                                pressed = true;
                                                                e.press();
                                                                return;
                                                            }
                                                        }
                                                    },
                                                    1000);
    if (popup.isEmpty()) {
        // A menu drawn in the window or over it: its entry is a control there.
        QWidget* entry = nullptr;
        ASSERT_TRUE(test::waitUntil(
            [&] { return (entry = sweep::controlAnywhere(root, entryOf(row))) != nullptr; }, 15000))
            << "the menu offers " << row.toStdString();
        QApplication::processEvents();
        whileOpen.emplace(root, *service, ownSigns());
        QTest::mouseClick(entry, Qt::LeftButton, {}, sweep::pressPoint(entry));
        pressed = true;
    }
    ASSERT_TRUE(pressed) << "the menu offers " << row.toStdString();
    if (coverage.then) {
        coverage.then(*this);
        return;
    }
    const auto effect = [&] {
        if (coverage.closes) {
            return !sweep::controlAnywhere(root, entryOf(row));
        }
        return beforeOpening.changed() && (!whileOpen || whileOpen->changed());
    };
    if (coverage.noEffect) {
        EXPECT_FALSE(test::waitUntil(effect, 3000))
            << row.toStdString() << " came to life: take its reason off\n"
            << (whileOpen ? whileOpen->changes() : beforeOpening.changes());
        return;
    }
    EXPECT_TRUE(test::waitUntil(effect, 15000)) << "pressing " << row.toStdString() << " did nothing";
}

INSTANTIATE_TEST_SUITE_P(PageControls, PageControlRowTest, ::testing::ValuesIn([] {
                             std::vector<std::string> rows;
                             for (const auto& [row, coverage] : controlTable()) {
                                 if (entryOf(row).isEmpty() && coverage.pressed) {
                                     rows.push_back(row.toStdString());
                                 }
                             }
                             return rows;
                         }()),
                         [](const auto& info) { return testName(info.param, info.index); });

INSTANTIATE_TEST_SUITE_P(PageMenuEntries, PageEntryRowTest, ::testing::ValuesIn([] {
                             std::vector<std::string> rows;
                             for (const auto& [row, coverage] : controlTable()) {
                                 if (!entryOf(row).isEmpty() && coverage.pressed) {
                                     rows.push_back(row.toStdString());
                                 }
                             }
                             return rows;
                         }()),
                         [](const auto& info) { return testName(info.param, info.index); });

INSTANTIATE_TEST_SUITE_P(PageMenus, PageMenuRowTest, ::testing::ValuesIn([] {
                             std::vector<std::string> rows;
                             for (const auto& [row, coverage] : controlTable()) {
                                 if (coverage.menu) {
                                     rows.push_back(row.toStdString());
                                 }
                             }
                             return rows;
                         }()),
                         [](const auto& info) { return testName(info.param, info.index); });

namespace vorlen::test::sweep {

const std::set<QString>& pageMenuRows() {
    static const std::set<QString> rows = [] {
        std::set<QString> out;
        for (const auto& [row, coverage] : controlTable()) {
            if (!entryOf(row).isEmpty()) {
                out.insert(row);
            }
        }
        return out;
    }();
    return rows;
}

}  // namespace vorlen::test::sweep
