// A long note of the safety box in the long-note window, the window's process run here over the
// real window hub: its edit, its draft, its sealed save shown in the open box, and the box's key
// kept through a lock until the window has closed and its save is stored.
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "app/long_note_wiring.h"
#include "controls/media/note_draft_store.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/ui/common_dialog.h"
#include "long_note/long_note_window_manager.h"
#include "long_note/ui/long_note_page.h"
#include "long_note_windows_fixture.h"
#include "notes/ui/note_list_view.h"
#include "safety_box_fixture.h"
#include "shell/multi_window_manager.h"
#include "shell/window_hub.h"
#include "support/recording_toast_notifier.h"

using namespace vorlen;
using namespace vorlen::safety_box;

namespace {

// Runs the box, the shell and the long-note window's side over one real hub inside the test
// process. openBoxOverALongNote() brings a test to an unlocked box with one note, and the tests
// then drive the card, the window page and its dialogs with input events and read the outcome from
// the service's recorded requests.
class SafetyBoxLongNoteTest : public SafetyBoxWindowTest {
protected:
    void SetUp() override {
        SafetyBoxWindowTest::SetUp();
        ASSERT_TRUE(runtime.isValid());
        // The hub's directory lies inside `runtime`, which is why the validity of that directory
        // is asserted first and why a failed listen() ends the setup.
        hub = std::make_unique<WindowHub>(WindowHub::Config{runtime.path() + "/hub", "/bin/false", 3000});
        ASSERT_TRUE(hub->listen().ok());
        windows = std::make_unique<MultiWindowManager>(eventBus());
        // The second argument asks the hub for its window ids at each call instead of copying them
        // once, so the answer follows windows that open and close later.
        windows->setTransport(hub.get(), [this] { return hub->getAllSubWindowIds(); });
        QObject::connect(hub.get(), &WindowHub::callReceived, windows.get(), &MultiWindowManager::handleCall);
        processes = std::make_unique<test::InProcessLongNoteWindows>(*hub);
    }
    // What was given the hub's address or a reference to it goes before the hub, and the wiring
    // goes before the shell it points to. The draft store is dropped first because it was built
    // over the database instance the base fixture started with.
    void TearDown() override {
        _drafts.reset();
        toasts.reset();
        processes.reset();
        wiring.reset();
        shell.reset();
        windows.reset();
        hub.reset();
        SafetyBoxWindowTest::TearDown();
    }
    /// The window with the box and the long-note window wired as `app/main.cpp` wires them, the
    /// box open over one sealed long note "ln".
    bool openBoxOverALongNote() {
        serveSealed(QStringLiteral("ln"), QStringLiteral("long words"));
        // The type is written after serveSealed() because that call takes just an id and a text. 9
        // is the long-note type.
        service->state<local::CoherentState>().notes[boxUser()]["ln"].insert("type", 9);
        service->state<local::VaultState>().setPassword(boxUser(), QStringLiteral("1234"));
        signIn();
        // The wiring is built first inside the callback because the `openLongNote` hook calls it,
        // and the hook is set before `extras` goes to the discovery page and the box, so both
        // receive it.
        start([this](AppShell& s) {
            wiring = std::make_unique<LongNoteWindowWiring>(
                LongNoteWindowWiring::Deps{&s,
                                           hub.get(),
                                           windows.get(),
                                           nullptr,
                                           {},
                                           [] { return QSizeF(1920, 1080); },
                                           processes.get()});
            NotesPageExtras extras;
            extras.openLongNote = [this](std::optional<ContentBean> note, bool isSafetyBox) {
                wiring->open(std::move(note), isSafetyBox, std::nullopt);
            };
            DiscoveryServices& discovery = installDiscoveryPage(s, extras);
            box = &installSafetyBox(s, extras, &discovery);
            box->setWaits(10, 1000, 0);
            // Box and wiring are each told of the other: the wiring reaches the box, and the box
            // reaches the window manager, which the lock test depends on for keeping the key.
            wiring->setSafetyBox(box);
            box->setLongNoteWindows(&wiring->manager());
            return extras;
        });
        toasts = std::make_unique<test::RecordingToastNotifier>();
        nav = openBoxTab();
        // The `&&` chain stops at the first failure, so unlock() does not run on a null navigator.
        // Waiting for one listed note lets callers use row 0 at once.
        return nav && unlock(nav, QStringLiteral("1234")) &&
               test::waitUntil([&] { return boxList()->contentList().size() == 1; }, 15000);
    }
    // Null while another page, such as the password page after a lock, is on top of the navigator.
    notes::ui::NoteListView* boxView() const {
        auto* page = qobject_cast<ui::SafetyBoxPage*>(nav->topPage());
        return page ? page->list() : nullptr;
    }
    /// The long note's "编辑" on its box card.
    void pressEdit() {
        notes::ui::NoteListView* list = boxView();
        // repaint() paints at once instead of queueing an update, so the layout read next belongs
        // to the current state of the card.
        list->viewport()->repaint();
        const auto layout = list->cardLayout(0);
        ASSERT_TRUE(layout.has_value());
        for (const auto& a : layout->actions) {
            if (a.action.id == notes::cards::HeaderActionId::edit) {
                // Action rectangles are relative to their card. With a card at (0, 100) and a 20 x
                // 20 action at (10, 8), the shifted rectangle starts at (10, 108) and the click
                // lands on (19, 117).
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                  a.rect.translated(list->cardRect(0).topLeft()).center());
                return;
            }
        }
        ADD_FAILURE() << "no 编辑 on the long note's card";
    }
    // The page is looked up again on each poll because the window comes up some time after the
    // click. Visibility is checked once more after the wait, so a page that never showed gives
    // null.
    long_note::LongNotePage* shownPage() const {
        long_note::LongNotePage* page = nullptr;
        test::waitUntil(
            [&] {
                page = processes->page(processes->last);
                return page && page->isVisible();
            },
            15000);
        return page && page->isVisible() ? page : nullptr;
    }
    // Searches the whole record since `toasts` was created, so a text said twice cannot be told
    // from one said once.
    bool toastSaid(const QString& text) const {
        return std::any_of(toasts->calls.cbegin(), toasts->calls.cend(),
                           [&](const QString& c) { return c.contains(text); });
    }
    // Built on first use, so that it takes the database instance after the window has started.
    controls::NoteDraftStore& drafts() {
        if (!_drafts) {
            _drafts = std::make_unique<controls::NoteDraftStore>(db::DBManager::instance());
        }
        return *_drafts;
    }
    // Looks through all widgets, not just top-level ones, since the dialog may sit inside another
    // window. With several visible, the last one met is returned.
    static CommonDialog* shownDialog() {
        CommonDialog* found = nullptr;
        test::waitUntil(
            [&] {
                for (QWidget* w : QApplication::allWidgets()) {
                    if (auto* d = qobject_cast<CommonDialog*>(w); d && d->isVisible()) {
                        found = d;
                    }
                }
                return found != nullptr;
            },
            15000);
        return found;
    }
    // Parsed afresh from the service's record on each call, so it can be polled. last() is then
    // the latest entry of that record.
    QList<QJsonObject> updates() const {
        QList<QJsonObject> out;
        for (const auto& r : service->requestsTo(QStringLiteral("/v1/vault/update_vault_block"))) {
            out << QJsonDocument::fromJson(r.body).object();
        }
        return out;
    }
    /// Types at the end of the window's text and saves.
    void appendAndSave(long_note::LongNotePage* page, const QString& words) {
        page->editor()->setFocus();
        QTest::keyClick(page->editor(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(page->editor(), words);
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    }
    // Joins the inserts of the note's operations. Missing content or a missing insert counts as
    // empty text.
    static QString textOf(const ContentBean& note) {
        QString text;
        for (const ContentItem& op : note.content.value_or(ContentList{})) {
            text += op.insert.value_or(QString());
        }
        return text;
    }

    // Declared first and therefore destroyed last, so the hub's directory outlasts the members
    // declared after it.
    QTemporaryDir runtime;
    std::unique_ptr<WindowHub> hub;
    std::unique_ptr<MultiWindowManager> windows;
    std::unique_ptr<test::InProcessLongNoteWindows> processes;
    std::unique_ptr<LongNoteWindowWiring> wiring;
    std::unique_ptr<test::RecordingToastNotifier> toasts;
    std::unique_ptr<controls::NoteDraftStore> _drafts;
    ui::SafetyBoxNavigatorWidget* nav = nullptr;
};

}  // namespace

// Follows one edit from the card to the sealed request and back into the open list. The second
// press has to come before the save, while the window is still held open.
TEST_F(SafetyBoxLongNoteTest, ABoxLongNotesEditSavesSealedAndShowsInTheOpenBoxAndOneWindowAtATime) {
    ASSERT_TRUE(openBoxOverALongNote());
    pressEdit();
    long_note::LongNotePage* page = shownPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(wiring->manager().holdsVaultNote()) << "the window opened with isSafetyBox";
    EXPECT_TRUE(page->editor()->toPlainText().startsWith("long words"));
    // A second edit while the window is open.
    pressEdit();
    EXPECT_TRUE(
        test::waitUntil([&] { return toastSaid(QStringLiteral("暂不支持多条笔记同时编辑")); }, 15000));
    appendAndSave(page, " more");
    ASSERT_TRUE(test::waitUntil([&] { return !updates().isEmpty(); }, 15000));
    const QJsonObject sent = updates().last();
    EXPECT_FALSE(sent.value("secret_content").toString().isEmpty());
    EXPECT_FALSE(sent.contains("content")) << QJsonDocument(sent).toJson().constData();
    // Searches the entire body, so the old text leaking through some other field would fail too.
    EXPECT_FALSE(QJsonDocument(sent).toJson().contains("long words"));
    EXPECT_TRUE(test::waitUntil(
        [&] { return boxList() && textOf(boxList()->contentList().first()).contains("long words more"); },
        15000))
        << "the open box shows the save without a relock";
}

TEST_F(SafetyBoxLongNoteTest, AStoredDraftIsOfferedWithItsDateAndABlankOneOpensTheWindowAndGoes) {
    ASSERT_TRUE(openBoxOverALongNote());
    controls::NoteDraftModel draft;
    draft.noteId = "ln";
    // Only spaces and line breaks: not an empty string, yet it has to count as blank.
    draft.content = QJsonArray{QJsonObject{{"insert", "  \n \n"}}};
    draft.createdAt = 1000;
    draft.updatedAt = 1000;
    ASSERT_TRUE(drafts().insert(draft).ok());
    pressEdit();
    long_note::LongNotePage* page = shownPage();
    ASSERT_NE(page, nullptr) << "a blank draft opens the window at once";
    EXPECT_FALSE(drafts().getByNoteId("ln").has_value()) << "and is deleted";
    page->window()->close();
    processes->closeWindow(processes->last);
    // The next edit would be refused while the manager still holds a window, so the test waits
    // until it reports closed.
    ASSERT_TRUE(test::waitUntil([&] { return !wiring->manager().isOpen(); }, 15000));

    draft.content = QJsonArray{QJsonObject{{"insert", "kept\n"}}};
    // Midnight UTC on 2024-05-01 in milliseconds. `createdAt` stays at 1000, in 1970, so the date
    // in the dialog can come only from `updatedAt`.
    draft.updatedAt = 1714521600000;
    ASSERT_TRUE(drafts().insert(draft).ok());
    pressEdit();
    CommonDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), LongNoteWindowWiring::kDraftTitle);
    EXPECT_TRUE(dialog->contentLabel()->text().startsWith(QStringLiteral("草稿保存日期:\n2024-05-01")))
        << dialog->contentLabel()->text().toStdString();
    EXPECT_TRUE(dialog->contentLabel()->text().contains(QStringLiteral("星期")));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    page = shownPage();
    ASSERT_NE(page, nullptr);
    // The served note begins with "long words", so "kept" at the start shows that the draft was
    // loaded in its place.
    EXPECT_TRUE(test::waitUntil([&] { return page->editor()->toPlainText().startsWith("kept"); }, 15000));
}

// The order carries the proof: the key is read after the lock but before the save, then again
// after the sealed update has arrived. The page pointer stays in use across the lock because the
// long-note window remains open.
TEST_F(SafetyBoxLongNoteTest, ALockWhileTheWindowHoldsABoxNoteKeepsTheKeyUntilItsSaveIsStored) {
    ASSERT_TRUE(openBoxOverALongNote());
    pressEdit();
    long_note::LongNotePage* page = shownPage();
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(nav->lockButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return nav->topRoute() == kPwdRoute; }, 15000));
    EXPECT_EQ(boxList(), nullptr);
    EXPECT_TRUE(db::CryptoOfflineVaultSealer::heldKey().has_value()) << "the open window still needs it";
    appendAndSave(page, " later");
    ASSERT_TRUE(test::waitUntil([&] { return !updates().isEmpty(); }, 15000));
    EXPECT_FALSE(updates().last().value("secret_content").toString().isEmpty()) << "the save arrives sealed";
    EXPECT_FALSE(updates().last().contains("content"));
    EXPECT_TRUE(test::waitUntil([&] { return !db::CryptoOfflineVaultSealer::heldKey().has_value(); }, 15000))
        << "the key goes once the window has closed and its save is stored";
}
