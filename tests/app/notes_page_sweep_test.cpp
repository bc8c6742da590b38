// The dead-control sweep: every value the running notes page's card menus, header, batch bar and
// note-action ports emit has one row here. A row of a value the page carries out presses its
// control in the composed window against the local service and looks for the effect (a request
// the service took, a row, a window, the clipboard); a row of a value still waiting for its owner
// checks that no running menu offers it. A value the page emits without a row fails the sweep.
#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <iostream>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "app/discovery_page_wiring.h"
#include "app/long_note_windows_fixture.h"
#include "app/long_note_wiring.h"
#include "app/notes_page_actions.h"
#include "app/safety_box_wiring.h"
#include "app/served_notes_page_fixture.h"
#include "assistant/ai_assistant_logic.h"
#include "assistant/ui/ai_assistant_page.h"
#include "assistant/ui/ai_bottom_bar.h"
#include "control_sweep.h"
#include "controls/media/note_draft_store.h"
#include "controls/menu_entries.h"
#include "controls/ui/password_input_widget.h"
#include "detail/note_detail_logic.h"
#include "detail/ui/note_detail_dialog.h"
#include "detail/ui/note_detail_page.h"
#include "detail/ui/right_tab_view.h"
#include "discovery/ui/theme_select_bottom_sheet.h"
#include "editor/rich_document.h"
#include "editor/ui/my_quill_editor.h"
#include "editor/ui/quill_toolbar.h"
#include "editor/ui/toolbar_hover_menu.h"
#include "foundation/file_dialog_service.h"
#include "local_service/routes/assistant_state.h"
#include "local_service/routes/card_state.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/export_state.h"
#include "local_service/routes/folder_state.h"
#include "local_service/routes/vault_state.h"
#include "notes/cards/card_operations.h"
#include "notes/cards/hover_menu_state.h"
#include "notes/composer/append/append_record_card_rules.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/inline_edit/ui/edit_content.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/composer/ui/dictation_button.h"
#include "notes/content_utils.h"
#include "notes/folders/ui/folder_select_dialog.h"
#include "notes/operations/ui/batch_operate_widget.h"
#include "notes/ui/edit_long_note_dialog.h"
#include "notes/ui/hover_menu_popup.h"
#include "notes/ui/image_ocr_preview_page.h"
#include "notes/ui/ocr_panel_view.h"
#include "safety_box/ui/safety_box_pwd_page.h"
#include "sharing/ui/share_page.h"
#include "shell/multi_window_manager.h"
#include "support/recording_toast_notifier.h"

using namespace vorlen;
using test::sweep::controlName;
using test::sweep::controlNamed;
using test::sweep::reachable;
using test::sweep::screenWords;

namespace {

// An unopenable file and an empty file both give an empty array, so a caller must rule out
// emptiness on one side before it compares: the Word export row first checks that the service's
// stored document has bytes, then that the file equals it.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// The export result toast shown over the window, empty when none is.
QString exportToast(QWidget* window) {
    // Toasts are found by object name, and one that is hidden but still a child of the window is
    // skipped. The text returned is the first label's of the first visible toast that has a label,
    // so the two loops end at the first hit.
    for (QWidget* toast : window->findChildren<QWidget*>(QStringLiteral("exportResultToast"))) {
        if (toast->isVisible()) {
            for (QLabel* label : toast->findChildren<QLabel*>()) {
                return label->text();
            }
        }
    }
    return {};
}

/// Every value the running page can emit, from the menus' own builders over notes of each kind,
/// the header's buttons and hover lines, the picture and record menus, the batch bar and the
/// ports the operations call.
std::set<QString> emittedValues() {
    // The samples come to 48 notes: six types, four variants of each, each variant once outside
    // and once inside the safety box. The menu builders then run over them all, so an entry that
    // depends on the kind or state of a note is met without a window being opened.
    std::set<QString> values;
    QList<ContentBean> samples;
    for (const QString& type : {"text", "image", "file", "voice", "longNote", "video"}) {
        ContentBean note;
        note.unique_id = QStringLiteral("s");
        note.type = type;
        note.content = ContentList{ContentItem{QStringLiteral("文字\n"), {}}};
        note.attachment = MediaList{Media{}};
        // The variant's bits choose the state: 0 is a note not yet uploaded and in no folder, 1 is
        // favoured, 2 is in folder 7 and archived, 3 is favoured, in folder 7 and locked. These
        // are four picked mixes, not every combination, so an entry that needs another mix needs a
        // variant of its own. Each turn sets every varied field again, so nothing is left over
        // from the turn before.
        for (int variant = 0; variant < 4; ++variant) {
            note.is_collect = variant & 1;
            note.folderId = variant & 2 ? 7 : 0;
            note.isUploadSuccess = variant ? UploadStatusType::uploadSuccess : UploadStatusType::notUpload;
            note.encipherStatus = variant == 3 ? 1 : 0;
            note.archiveStatus = variant == 2 ? NoteArchiveStatus::ARCHIVE : NoteArchiveStatus::NOT_ARCHIVE;
            note.isVault = 0;
            samples << note;
            note.isVault = 1;
            samples << note;
        }
    }
    for (const ContentBean& note : samples) {
        const notes::MenuFlags flags = notes::ContentUtils::flagsOf(note);
        // The flat list and the grouped list come from separate builders and need not agree, so
        // both are gathered. The set drops the values they share.
        QList<OperateItem> items = notes::ContentUtils::setOperateList(note, flags, {});
        for (const OperateGroup& g : notes::ContentUtils::setOperateGroups(note, flags, {})) {
            items << g.items;
        }
        // The picture menu is derived from the entries gathered so far, so this must follow both
        // lists. When the result is empty the note adds no picture entries.
        if (const auto pictures = controls::menu_entries::contextOperations(items, CopyType::image, false)) {
            items << *pictures;
        }
        items << notes::AppendRecordCardRules::popUpEntries(note);
        for (const OperateItem& i : items) {
            // Dividers travel in the same lists as the entries but are nothing to press. Without
            // this test their value would be demanded a row too.
            if (!i.isDivider) {
                values.insert(i.value);
            }
        }
    }
    // The header's buttons (the draft tag edits), its hover lines, its re-send and folder chip
    // (a named folder filters, "未分类" moves), the batch bar, and the ports on the operations' way.
    for (const char* v : {"edit",         "append",       "appendFile",     "todo",          "cancelTodo",
                          "copy",         "copyMarkdown", "share",          "fileReUpload",  "selectFolder",
                          "moveToFolder", "batchDelete",  "batchArchive",   "batchMove",     "batchCancel",
                          "editDraft",    "editLongNote", "longNoteWindow", "addTextToNote", "tranText"}) {
        // These values come from no menu builder, so they are spelled out by hand: a new header
        // button or port is checked against the table only after its value is added to this list.
        // A value a builder also gave is simply merged.
        values.insert(QString::fromLatin1(v));
    }
    return values;
}

// Named ahead of its definition because the row table maps a value to a function that takes the
// fixture, and the fixture itself declares that table.
class NotesPageSweepTest;
using Press = std::function<void(NotesPageSweepTest&)>;

// The fixture behind every sweep here. A test calls startWithNotes itself rather than getting it
// from SetUp, because the back-to-top test fills the service with its own long list instead. The
// helpers find a control by note id, press it as a user would, and read back what the service, the
// window or the dialogs recorded.
class NotesPageSweepTest : public NotesPageWiringTest {
public:
    /// The row of each value: how it is pressed and what shows that it worked.
    static const std::map<QString, Press>& rows();
    /// The running menus of cards of each kind: every value they offer.
    static QStringList offeredValues(NotesPageSweepTest& t);
    std::set<QString> shownControls() const;
    /// The long-note window opened from the composer's button, a line typed in it and selected,
    /// as its toolbar's buttons work on it; its page, or null when it did not show.
    long_note::LongNotePage* openLongNoteWindow();

protected:
    void SetUp() override { NotesPageWiringTest::SetUp(); }
    // The in-process windows work on the hub, the wiring keeps plain pointers to shell, hub and
    // window manager, and the manager uses the hub as its transport. So the wiring goes before
    // these three, the manager before the hub, and the base teardown comes last.
    void TearDown() override {
        longNoteWindows.reset();
        longNotes.reset();
        shell.reset();
        windows.reset();
        hub.reset();
        media.reset();
        storage.reset();
        // The dialog service is a global that points at this fixture's `dialogs` member. It is
        // cleared before the fixture dies, or the next test would start with a pointer to a
        // destroyed object.
        FileDialogService::setInstance(nullptr);
        NotesPageWiringTest::TearDown();
    }
    /// The window with one note of each kind a row presses.
    void startWithNotes() {
        // Everything is put into the service before the sign-in, so the first pull already brings
        // the whole set. Folder 7 is the one the `inFolder` note lies in and the one the move rows
        // choose, and its name is what the cards are later checked for.
        service->state<local::FolderServiceState>().folders.push_back(servedFolder(7, 0, 1, "工作区"));
        served().pullStore.push_back(servedNote("n1", "第一条", 1720000000));
        PulledItem fav = servedNote("fav", "收藏的", 1720000010);
        fav.set_is_collect(1);
        served().pullStore.push_back(fav);
        PulledItem todo = servedNote("todo", "待办的", 1720000020);
        todo.set_is_todo(1);
        served().pullStore.push_back(todo);
        served().pullStore.push_back(servedNote("inFolder", "在文件夹里", 1720000030, {}, 7));
        // A text of 220 characters in a note of the ordinary kind: its edit is expected to open
        // the long-note dialog. The next note has a short text and type 9, and its edit is
        // expected to open the separate long-note window. The two rows need both notes to tell the
        // paths apart.
        served().pullStore.push_back(servedNote("long", QString(220, u'长'), 1720000040));
        PulledItem longNote = servedNote("longType", "图文长文", 1720000045);
        longNote.set_type(9);
        served().pullStore.push_back(longNote);
        // The picture note's picture is a stored object, drawn from the storage.
        storage.emplace(*service);
        served().pullStore.push_back(servedPictureNote(*service));
        PulledItem doc = servedNote("file", "", 1720000060);
        doc.set_type(5);
        auto* attached = doc.add_attachment();
        attached->set_file_id("doc1");
        attached->set_name("报告.pdf");
        attached->set_path("test/7/file/doc1.pdf");
        attached->set_url("test/7/file/doc1.pdf");
        served().pullStore.push_back(doc);
        PulledItem voice = servedNote("voice", "", 1720000070);
        voice.set_type(3);
        auto* recording = voice.add_attachment();
        recording->set_file_id("rec1");
        recording->set_path("test/7/voice/rec1.mp3");
        served().pullStore.push_back(voice);
        // The picture reading is answered as an event stream: one "data:" line with the text's
        // UTF-8 bytes in base64, ended by an empty line. The addTextToNote row later looks for the
        // same words in the content sent to the service, so the two texts must stay equal.
        service->state<local::CardServiceState>().ocr.chunks = {
            "data: " + QStringLiteral("扫描的文字").toUtf8().toBase64() + "\n\n"};
        media = hublessMedia(runtime);
        // The long-note window over the window hub, its process run here.
        hub = std::make_unique<WindowHub>(WindowHub::Config{runtime.path() + "/hub", "/bin/false", 3000});
        // A fatal assertion returns only from the function it stands in, which is why this helper
        // is void. The hub has to be listening before the manager and the windows below are built
        // on it.
        ASSERT_TRUE(hub->listen().ok());
        windows = std::make_unique<MultiWindowManager>(eventBus());
        // The manager sends through the hub and asks it for the window ids at the time they are
        // needed, not once here, when no window is open yet. The connection below is the way back:
        // calls that arrive at the hub are handled by the manager.
        windows->setTransport(hub.get(), [this] { return hub->getAllSubWindowIds(); });
        QObject::connect(hub.get(), &WindowHub::callReceived, windows.get(), &MultiWindowManager::handleCall);
        longNoteWindows = std::make_unique<test::InProcessLongNoteWindows>(*hub);
        signIn();
        // The long-note wiring and the installers all need the shell, which exists only once this
        // callback is given it. They are therefore built inside the callback, which adds their
        // hooks to the extras and hands those back.
        start([&](AppShell& s) {
            NotesPageExtras extras = media->extras(s);
            longNotes = std::make_unique<LongNoteWindowWiring>(
                LongNoteWindowWiring::Deps{&s,
                                           hub.get(),
                                           windows.get(),
                                           nullptr,
                                           {},
                                           [] { return QSizeF(1920, 1080); },
                                           longNoteWindows.get()});
            // This hook is called after the callback has returned, so it captures the fixture and
            // not the callback's own `s` or `extras`, which would be gone by then. The note is
            // moved on, as the optional is the hook's own copy.
            extras.openLongNote = [this](std::optional<ContentBean> note, bool isSafetyBox) {
                longNotes->open(std::move(note), isSafetyBox, std::nullopt);
            };
            installSafetyBox(s, extras, nullptr).setWaits(10, 1000, 0);
            installDiscoveryPage(s, extras);
            return extras;
        });
        FileDialogService::setInstance(&dialogs);  // after the window's own
        ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 9; }, 15000))
            << listed().join(',').toStdString();
        // The rows for archiving, moving and turning a recording into text look for frames on the
        // socket. Waiting for the connection here keeps a press from coming before the socket can
        // carry it.
        ASSERT_TRUE(
            test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
        // A listed note does not yet mean that its folder's name is on the card. The folder chip
        // and move rows read that name, so the start is complete only when the card in folder 7
        // shows it.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto card = cardOf("inFolder");
                return card && card->folderName == QStringLiteral("工作区");
            },
            15000));
    }
    notes::ui::NoteListView* list() const { return parts().page->list(); }
    int indexOf(const QString& uid) const { return int(listed().indexOf(uid)); }
    // Scrolls the note into view and repaints at once, so that the layout returned is of a card
    // just drawn. This moves the list although the method is const: a point taken for one note
    // must be used before cardOf is called for another. A note that is not listed gives nullopt.
    std::optional<notes::ui::CardLayout> cardOf(const QString& uid) const {
        const int index = indexOf(uid);
        if (index < 0) {
            return std::nullopt;
        }
        list()->scrollToNote(index);
        list()->viewport()->repaint();
        return list()->cardLayout(index);
    }
    // Turns a rectangle given relative to its card into the viewport point to press. With the
    // card's top left at (0, 100), a 20 by 20 button at (10, 10) in the card gives the point (19,
    // 119). The note must be listed, since its index is used unchecked.
    QPoint inList(const QString& uid, QRect inCard) const {
        return inCard.translated(list()->cardRect(indexOf(uid)).topLeft()).center();
    }
    /// The header button of the note's card, in the list's viewport.
    QPoint header(const QString& uid, notes::cards::HeaderActionId id) const {
        // A card or button that is missing gives the null point, which the fileReUpload row and
        // hoverLine test for. A caller that clicks without the test presses the viewport's corner,
        // and the missing effect then shows the failure. The conditional yields a copy of the
        // list, which the loop keeps alive.
        const auto card = cardOf(uid);
        for (const auto& a : card ? card->actions : QList<notes::ui::CardLayout::Action>{}) {
            if (a.action.id == id) {
                return inList(uid, a.rect);
            }
        }
        return {};
    }
    void click(QPoint at) const { QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at); }
    /// The card's right-click menu: its values, after choosing `value`.
    QStringList cardMenu(const QString& uid, const QString& value) const {
        // Called only to scroll the card into view; the rectangle read on the next line is right
        // only after that. The returned values are what the menu offered, so a caller learns from
        // `contains(value)` whether its choice was there to be made.
        cardOf(uid);
        return contextMenuAt(list(), list()->cardRect(indexOf(uid)).center(), value);
    }
    /// The header's more menu (the grouped one): its values, after choosing `value`.
    QStringList moreMenu(const QString& uid, const QString& value) const {
        // The button is found through the layout because it is painted on the card and is no
        // widget. Without a card the click falls on the null point, and the result is whatever
        // popup follows from that.
        const auto card = cardOf(uid);
        const QPoint at = card ? inList(uid, card->more) : QPoint();
        return chooseFromPopup([&] { click(at); }, value);
    }
    /// The menu over the note's picture: its values, after choosing `value`.
    QStringList pictureMenu(const QString& uid, const QString& value) const {
        const auto card = cardOf(uid);
        QPoint at;
        // Without a card the loop runs over an empty list of the same type, and the point stays
        // null. The small rectangle starts 8 pixels inside the picture part and is 8 pixels wide,
        // so for a part at the card's corner the press lands 11 pixels in from both edges.
        for (const auto& p : card ? card->parts : decltype(card->parts){}) {
            if (p.part == notes::ui::MediaPart::pictures) {
                // On the first picture, not the gap between pictures.
                at = inList(uid, QRect(p.rect.topLeft() + QPoint(8, 8), QSize(8, 8)));
            }
        }
        return contextMenuAt(list(), at, value);
    }
    /// The JSON bodies the service took on `path`.
    QList<QJsonObject> sentTo(const QString& path) const {
        QList<QJsonObject> out;
        // The list covers every request on the path since the test began, in the service's order.
        // A body that is not a JSON object becomes an empty object and still counts, so a row that
        // only tests for emptiness asks whether any request came at all.
        for (const auto& r : service->requestsTo(path)) {
            out << QJsonDocument::fromJson(r.body).object();
        }
        return out;
    }
    bool sentWith(const QString& path, const QString& key, int value) const {
        const QList<QJsonObject> bodies = sentTo(path);
        // The comparison is by JSON type as well as value: the number 1 matches, the string "1"
        // does not. A body without the key gives an undefined value, which is not equal to 0, so
        // the rows that look for 0 cannot be satisfied by a request that left the field out.
        return std::any_of(bodies.begin(), bodies.end(),
                           [&](const QJsonObject& o) { return o.value(key) == value; });
    }
    // Each result is the frame's "request" field, itself a JSON text. Callers either search it as
    // a string or parse it again, as moveSent does.
    QStringList frames(const QString& event) const {
        QStringList out;
        for (const QJsonObject& f : service->state<local::SyncSocketState>().framesOf(event)) {
            out << f.value("request").toString();
        }
        return out;
    }
    notes::BatchOperateWidget* batchSlot() const {
        return parts().page->findChild<notes::BatchOperateWidget*>("batchOperate");
    }
    /// Batch mode on through the card menu and `uid` ticked.
    bool tickInBatch(const QString& uid) const {
        // Batch mode is entered through n1's menu whichever note is to be ticked. The list is
        // repainted once the bar shows, so the card is laid out for batch mode before it is
        // clicked. Nothing scrolls to `uid` here, so that note must already be in view beside n1.
        cardMenu("n1", "batch");
        if (!test::waitUntil([&] { return batchSlot()->bar()->isVisible(); }, 15000)) {
            return false;
        }
        list()->viewport()->repaint();
        click(list()->cardRect(indexOf(uid)).center());
        return true;
    }
    /// A "batch_move_in_or_out" request the service took with this action, folder and ids.
    bool moveSent(int action, int folderId, const QString& uniqueIds) const {
        // The whole object is compared, so a request with one more or one fewer field does not
        // match. In the rows below, action 1 puts notes into the folder and action 2 takes them
        // out, the id being then the folder they leave: moving inFolder out is looked for as
        // action 2, id 7.
        const QJsonObject wanted{{"action", action}, {"id", folderId}, {"unique_ids", uniqueIds}};
        for (const QString& request : frames("batch_move_in_or_out")) {
            if (QJsonDocument::fromJson(request.toUtf8()).object() == wanted) {
                return true;
            }
        }
        return false;
    }
    /// In the move dialog now shown: the folder's row, then "确认".
    bool moveThroughTheDialog(const QString& folderId) const {
        // The dialog is waited for, but its rows are not: the folder must be listed as soon as the
        // dialog is visible, or the result is false. The id is the row's text key, "7", where
        // moveSent takes the number 7.
        FolderSelectDialog* dialog = shown<FolderSelectDialog>();
        if (!dialog || dialog->rowRect(folderId).isEmpty()) {
            return false;
        }
        QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->rowRect(folderId).center());
        QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->confirmRect().center());
        return true;
    }
    template <class T>
    T* shown() const {
        // The search is repeated on every turn, as the widget may be created only after the press.
        // Hidden ones of the same type are passed over, and null means that none showed within 15
        // seconds. The pointer returned does not guard its widget: a row that waits for it to
        // close holds it in a QPointer.
        T* found = nullptr;
        test::waitUntil(
            [&] {
                for (T* w : shell->homeWindow()->findChildren<T*>()) {
                    if (w->isVisible()) {
                        found = w;
                        return true;
                    }
                }
                return false;
            },
            15000);
        return found;
    }
    /// The preview over the note's picture, opened by the card's `value` (the picture menu's own
    /// press is ARightClickedPictureOfACardIsCopiedSavedAndReadFromItsPictureMenu's).
    notes::ui::ImageOcrPreviewPage* preview(const QString& value) {
        // The picture's own menu once the picture is drawn (before, the card's menu answers).
        EXPECT_TRUE(test::waitUntil([&] { return pictureMenu("pic", {}).contains(value); }, 15000))
            << "the picture's menu offers " << value.toStdString();
        // The menu is opened again to make the choice, since the waiting above opened it with no
        // value and so chose nothing.
        EXPECT_TRUE(pictureMenu("pic", value).contains(value));
        return shown<notes::ui::ImageOcrPreviewPage>();
    }
    /// Chooses `value` from the card's right-click menu, else from its more menu: false when
    /// neither offers it.
    bool pressInMenus(const QString& uid, const QString& value) const {
        // The second menu opens only when the first did not offer the value, so a value that both
        // menus hold is pressed once, not twice.
        return cardMenu(uid, value).contains(value) || moreMenu(uid, value).contains(value);
    }
    /// Rests the pointer on the card's header button until its hover menu opens, then clicks the
    /// line of `operation` with the mouse: false when the menu or the line does not show.
    bool hoverLine(const QString& uid, notes::cards::HeaderActionId id, const QString& operation) const {
        // Bringing the card into view is a jump of the list, after which the menu waits for the
        // list to settle; a reload meanwhile may place the list elsewhere, so the card is brought
        // back until it stays where it was brought.
        const auto* state = list()->findChild<notes::cards::HoverMenuState*>();
        // The state object belongs to the list and tells whether it still counts as scrolling.
        // Without it the settling below could not be observed, so the helper gives up at once.
        if (!state) {
            return false;
        }
        QPoint at;
        const bool placed = test::waitUntil(
            [&] {
                // header() scrolls the card into view, which starts the very scrolling that is
                // then waited out. The order matters: a pointer moved while the list still counts
                // as scrolling would not open the menu.
                at = header(uid, id);
                if (at.isNull() || !test::waitUntil([&] { return !state->isScrolling(); }, 15000)) {
                    return false;
                }
                const int index = indexOf(uid);
                // The layout is read directly this time, not through cardOf, because that would
                // scroll again and hide a shift. If the button is no longer at the point first
                // taken, the turn fails and the whole placing starts over.
                const auto now = index >= 0 ? list()->cardLayout(index) : std::nullopt;
                for (const auto& a : now ? now->actions : QList<notes::ui::CardLayout::Action>{}) {
                    if (a.action.id == id) {
                        return inList(uid, a.rect) == at;
                    }
                }
                return false;
            },
            15000);
        if (!placed) {
            return false;
        }
        QTest::mouseMove(list()->viewport(), at);
        if (!test::waitUntil([&] { return list()->hoverMenu() != nullptr; }, 15000)) {
            return false;
        }
        // The list hands out its popup by a more general type, and the lines and their rectangles
        // are known only to the concrete one. The pointer is moved onto the line before the click,
        // as a hand would do it.
        auto* menu = static_cast<notes::ui::HoverMenuPopup*>(list()->hoverMenu());
        for (int i = 0; i < menu->lines().size(); ++i) {
            if (menu->lines().at(i).operation == operation) {
                QTest::mouseMove(menu, menu->lineRect(i).center());
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->lineRect(i).center());
                return true;
            }
        }
        return false;
    }
    /// The user has set the box's password (as the box's own page would have).
    void openBox() {
        // The password is stored for the user that the token "tok" stands for, the one these tests
        // sign in as. The decrypt row types the same digits, 1234. The encrypt row leaves this
        // call out on purpose of its check, since it expects the dialog to ask for a new password.
        service->state<local::VaultState>().setPassword(local::CoherentState::userOf(*service, "tok"),
                                                        QStringLiteral("1234"));
    }
    /// The note-encryption dialog's password page once it shows.
    safety_box::ui::SafetyBoxPwdPage* shownPwdDialog() const {
        safety_box::ui::SafetyBoxPwdPage* page = nullptr;
        test::waitUntil(
            [&] {
                // Looked up anew on every turn, because the dialog comes only after the press and
                // its page may be filled in later. The heading must be visible as well, since the
                // rows read its text straight away.
                auto* dialog = shell->homeWindow()->findChild<QDialog*>(QStringLiteral("safetyBoxPwdDialog"));
                page = dialog ? dialog->findChild<safety_box::ui::SafetyBoxPwdPage*>() : nullptr;
                return page && page->heading()->isVisible();
            },
            15000);
        return page;
    }
    static void typeDigits(safety_box::ui::SafetyBoxPwdPage* page, const QString& digits) {
        page->input()->field()->setFocus();
        QTest::keyClicks(page->input()->field(), digits);
    }

    /// The long-note window's page once it shows.
    long_note::LongNotePage* shownLongNotePage() const {
        // The page asked for is that of the window opened last. After the wait its visibility is
        // tested once more, because the wait can also end by running out with a page that exists
        // but never showed; that case gives null like a missing window.
        long_note::LongNotePage* page = nullptr;
        test::waitUntil(
            [&] {
                page = longNoteWindows->page(longNoteWindows->last);
                return page && page->isVisible();
            },
            15000);
        return page && page->isVisible() ? page : nullptr;
    }

    // The hub's address lies inside this folder, so the folder is declared first: members are
    // destroyed in reverse order, and it is removed after everything that uses it.
    QTemporaryDir runtime;
    std::optional<ServedStorage> storage;
    std::unique_ptr<NotesPageMedia> media;
    // Takes the place of the window's file dialogs. `asked` records each request, which is the
    // effect several rows look for, and `folder` is the answer the export rows set before they
    // press.
    CancelledDialogs dialogs;
    std::unique_ptr<WindowHub> hub;
    std::unique_ptr<MultiWindowManager> windows;
    std::unique_ptr<test::InProcessLongNoteWindows> longNoteWindows;
    std::unique_ptr<LongNoteWindowWiring> longNotes;
};

const std::map<QString, Press>& NotesPageSweepTest::rows() {
    using H = notes::cards::HeaderActionId;
    // Built on the first call and needing no fixture object, so the parameter list can read the
    // keys before any test runs. Each row receives its fixture when pressed. A key serves as the
    // value, as the test's name and as the entry looked up in the action table.
    static const std::map<QString, Press> table{
        {"favor",
         [](NotesPageSweepTest& t) {
             t.moreMenu("n1", "favor");
             EXPECT_TRUE(test::waitUntil(
                 [&] { return t.sentWith("/v1/block/update-collect", "is_collect", 1); }, 15000));
         }},
        {"cancelCollect",
         [](NotesPageSweepTest& t) {
             t.moreMenu("fav", "cancelCollect");
             EXPECT_TRUE(test::waitUntil(
                 [&] { return t.sentWith("/v1/block/update-collect", "is_collect", 0); }, 15000));
         }},
        {"todo",
         [](NotesPageSweepTest& t) {
             t.click(t.header("n1", H::todo));
             EXPECT_TRUE(
                 test::waitUntil([&] { return t.sentWith("/v1/block/update-todo", "is_todo", 1); }, 15000));
         }},
        {"cancelTodo",
         [](NotesPageSweepTest& t) {
             t.click(t.header("todo", H::todo));
             EXPECT_TRUE(
                 test::waitUntil([&] { return t.sentWith("/v1/block/update-todo", "is_todo", 0); }, 15000));
         }},
        {"delete",
         [](NotesPageSweepTest& t) {
             t.cardMenu("n1", "delete");
             // Two effects are needed: the request shows that the service was told, and the
             // shrunken list shows that the page follows. Either could happen without the other.
             EXPECT_TRUE(
                 test::waitUntil([&] { return !t.sentTo("/v1/block/update-status").isEmpty(); }, 15000));
             EXPECT_TRUE(test::waitUntil([&] { return !t.listed().contains("n1"); }, 15000));
         }},
        {"archive",
         [](NotesPageSweepTest& t) {
             t.cardMenu("n1", "archive");
             EXPECT_TRUE(test::waitUntil([&] { return !t.frames("batch_archive_block").isEmpty(); }, 15000));
         }},
        {"batch",
         [](NotesPageSweepTest& t) {
             t.cardMenu("n1", "batch");
             EXPECT_TRUE(test::waitUntil([&] { return t.batchSlot()->bar()->isVisible(); }, 15000));
         }},
        {"batchDelete",
         [](NotesPageSweepTest& t) {
             ASSERT_TRUE(t.tickInBatch("fav"));
             QTest::mouseClick(t.batchSlot()->deleteButton(), Qt::LeftButton);
             // Archiving and deleting a batch travel in the same event, so an event alone would
             // not tell which button worked. Only the status 2 in the request marks the delete;
             // the text is searched as it was sent, without parsing.
             EXPECT_TRUE(test::waitUntil(
                 [&] { return t.frames("batch_archive_block").join(' ').contains(R"("status":2)"); }, 15000))
                 << "the ticked note goes to the recycle bin";
         }},
        {"batchArchive",
         [](NotesPageSweepTest& t) {
             ASSERT_TRUE(t.tickInBatch("fav"));
             QTest::mouseClick(t.batchSlot()->archiveButton(), Qt::LeftButton);
             EXPECT_TRUE(test::waitUntil([&] { return !t.frames("batch_archive_block").isEmpty(); }, 15000));
         }},
        {"moveInSafetyBox",
         [](NotesPageSweepTest& t) {
             t.openBox();
             // The right-click menu is tried first and the more menu only when it did not offer
             // the entry, so the note is moved once at most.
             if (!t.cardMenu("n1", "moveInSafetyBox").contains("moveInSafetyBox")) {
                 t.moreMenu("n1", "moveInSafetyBox");
             }
             EXPECT_TRUE(test::waitUntil(
                 [&] { return t.sentWith("/v1/vault/update_is_vault", "is_vault", 1); }, 15000));
             EXPECT_TRUE(test::waitUntil([&] { return !t.listed().contains("n1"); }, 15000));
         }},
        // Still handed to the operations: a box note's card shows in the safety box's own page,
        // whose sweep presses this entry (issue 81).
        {"moveOutSafetyBox",
         [](NotesPageSweepTest& t) {
             t.openBox();
             // A box note's card hands its note on as the notes page's do.
             ContentBean note = t.parts().controller->contentList().at(t.indexOf("n1"));
             // `note` is a copy, so marking it as a box note changes neither the page's list nor
             // the service. The operation is then called with it directly, without a menu.
             note.isVault = 1;
             t.parts().operations->contentOperation(note, QStringLiteral("moveOutSafetyBox"),
                                                    t.indexOf("n1"));
             EXPECT_TRUE(test::waitUntil(
                 [&] { return t.sentWith("/v1/vault/update_is_vault", "is_vault", 0); }, 15000));
         }},
        {"encrypt",
         [](NotesPageSweepTest& t) {
             if (!t.cardMenu("n1", "encrypt").contains("encrypt")) {
                 t.moreMenu("n1", "encrypt");
             }
             // No password has been set in this row, so the dialog asks for a new one and then for
             // its repetition. Each time the fourth digit completes the entry: nothing is pressed
             // to confirm it. The second heading must be waited for, or the digits of the
             // repetition would go into the first entry.
             safety_box::ui::SafetyBoxPwdPage* page = t.shownPwdDialog();
             ASSERT_NE(page, nullptr);
             EXPECT_EQ(page->heading()->text(), QStringLiteral("请设置密码"));
             EXPECT_EQ(page->hint()->text(), QStringLiteral("加密后，此笔记在首页展示上锁标识"));
             t.typeDigits(page, QStringLiteral("1234"));
             ASSERT_TRUE(test::waitUntil(
                 [&] { return page->heading()->text() == QStringLiteral("请再次输入密码"); }, 15000));
             t.typeDigits(page, QStringLiteral("1234"));
             EXPECT_TRUE(test::waitUntil(
                 [&] {
                     return t.sentWith("/v1/block/encipher-or-decrypt-block", "encipher_block_status", 1);
                 },
                 115000));
         }},
        {"decrypt",
         [](NotesPageSweepTest& t) {
             t.openBox();
             // The note locked as the server keeps it: its card offers the unlock.
             ASSERT_TRUE(t.shell->session()
                             .services()
                             .noteStore()
                             .execute("UPDATE TABLE_NOTE_LIST SET encipher_status = 1 WHERE unique_id = 'n1'")
                             .ok());
             // The statement above wrote to the store behind the controller's back, so the page
             // has to be told to read it again. The menus are opened only after the list itself
             // carries the lock, since they are built from the note in the list.
             t.parts().controller->refreshPage();
             ASSERT_TRUE(test::waitUntil(
                 [&] {
                     const auto& l = t.parts().controller->contentList();
                     const int i = t.indexOf("n1");
                     return i >= 0 && l.at(i).encipherStatus == 1;
                 },
                 15000));
             ASSERT_TRUE(t.pressInMenus("n1", "decrypt")) << "the locked card's menus offer 解锁";
             // Here the box already has its password, so the dialog asks for it once and with
             // another heading than in the encrypt row. The four digits alone set off the request.
             safety_box::ui::SafetyBoxPwdPage* page = t.shownPwdDialog();
             ASSERT_NE(page, nullptr);
             EXPECT_EQ(page->heading()->text(), QStringLiteral("请输入密码"));
             t.typeDigits(page, QStringLiteral("1234"));
             EXPECT_TRUE(test::waitUntil(
                 [&] {
                     return t.sentWith("/v1/block/encipher-or-decrypt-block", "encipher_block_status", 0);
                 },
                 15000));
         }},
        {"batchCancel",
         [](NotesPageSweepTest& t) {
             ASSERT_TRUE(t.tickInBatch("fav"));
             QTest::mouseClick(t.batchSlot()->cancelButton(), Qt::LeftButton);
             EXPECT_TRUE(test::waitUntil([&] { return !t.batchSlot()->bar()->isVisible(); }, 15000));
         }},
        {"tranText",
         [](NotesPageSweepTest& t) {
             // The answer has to be in place before the press: it makes the service follow the
             // "audio_asr" request with a pushed "sync_audio_asr" event that carries the text. The
             // row then follows the whole way, from the request to the text sent back as the
             // note's new content.
             local::SyncAnswer converted;
             converted.thenPushEvent = "sync_audio_asr";
             converted.thenPushContent = QStringLiteral("录音的文字");
             t.service->state<local::SyncSocketState>().answers.insert("audio_asr", converted);
             t.cardMenu("voice", "tranText");
             EXPECT_TRUE(test::waitUntil([&] { return !t.frames("audio_asr").isEmpty(); }, 15000));
             EXPECT_TRUE(test::waitUntil(
                 [&] {
                     // The bodies are kept in a variable because each call of sentTo builds a new
                     // list, and the two ends of the search must belong to the same one. Qt writes
                     // JSON as UTF-8 without escaping Chinese, so the words can be searched as
                     // plain bytes.
                     const auto sent = t.sentTo("/v1/block/update-content");
                     return std::any_of(sent.begin(), sent.end(), [](const QJsonObject& o) {
                         return o.value("unique_id") == "voice" &&
                                QJsonDocument(o.value("content").toArray()).toJson().contains("录音的文字");
                     });
                 },
                 15000))
                 << "the text reaches the server";
         }},
        {"noteTop",
         [](NotesPageSweepTest& t) {
             t.moreMenu("n1", "noteTop");
             EXPECT_TRUE(
                 test::waitUntil([&] { return t.sentWith("/v1/block/update-block", "is_top", 1); }, 15000));
         }},
        {"exportPdf",
         [](NotesPageSweepTest& t) {
             QTemporaryDir folder;
             t.dialogs.folder = folder.path();
             t.moreMenu("n1", "exportPdf");
             const QString path = exportedFile(folder.path(), "pdf");
             ASSERT_FALSE(path.isEmpty()) << "one PDF in the picked folder";
             EXPECT_TRUE(readAll(path).startsWith("%PDF"));
             EXPECT_TRUE(test::waitUntil(
                 [&] { return exportToast(t.shell->homeWindow()) == QStringLiteral("导出成功，文件已保存"); },
                 15000));
         }},
        {"exportWord",
         [](NotesPageSweepTest& t) {
             QTemporaryDir folder;
             t.dialogs.folder = folder.path();
             t.moreMenu("n1", "exportWord");
             const QString path = exportedFile(folder.path(), "docx");
             ASSERT_FALSE(path.isEmpty()) << "one Word file in the picked folder";
             const auto& sent = t.service->state<local::ExportState>().wordRequests;
             // The export file was found first, so the request that made it has been recorded by
             // now. Exactly one is demanded, which also makes `first()` valid on the following
             // lines.
             ASSERT_EQ(sent.size(), 1);
             EXPECT_TRUE(sent.first().value("title").isString()) << "an ordinary note sends its title";
             EXPECT_FALSE(sent.first().contains("documentType"));
             EXPECT_TRUE(QJsonDocument(sent.first().value("ops").toArray()).toJson().contains("第一条"));
             const QByteArray stored =
                 t.service->state<local::TransferState>().objects.value("export/word/1.docx");
             // Checked before the comparison because readAll also returns nothing for a file it
             // cannot open: two empty arrays would be equal and the row would pass without a
             // document.
             EXPECT_FALSE(stored.isEmpty());
             EXPECT_EQ(readAll(path), stored) << "the file is the document the service made";
             EXPECT_TRUE(test::waitUntil(
                 [&] { return exportToast(t.shell->homeWindow()) == QStringLiteral("导出成功，文件已保存"); },
                 15000));
         }},
        {"related",
         [](NotesPageSweepTest& t) {
             const QStringList offered = t.moreMenu("n1", "related");
             if (!offered.contains(QStringLiteral("related"))) {
                 t.cardMenu("n1", "related");
             }
             // The note's detail opens over the window with its related notes (right tab 2).
             QPointer<detail::ui::NoteDetailDialog> dialog = shownDetailDialog(15000);
             ASSERT_FALSE(dialog.isNull());
             EXPECT_EQ(dialog->page()->logic()->noteUniqueId(), QStringLiteral("n1"));
             EXPECT_EQ(dialog->page()->logic()->initialRightTabIndex(), 2);
             QTest::keyClick(dialog, Qt::Key_Escape);
             // The dialog deletes itself when closed, so the guarded pointer turning null proves
             // that it is gone and not merely hidden. A plain pointer could not be tested after
             // that.
             EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));
         }},
        {"aiBrainStorm",
         [](NotesPageSweepTest& t) {
             const QStringList offered = t.moreMenu("n1", "aiBrainStorm");
             if (!offered.contains(QStringLiteral("aiBrainStorm"))) {
                 t.cardMenu("n1", "aiBrainStorm");
             }
             // The detail opens on its chat tab: the assistant's page about the note, asked in the
             // brainstorm scene.
             QPointer<detail::ui::NoteDetailDialog> dialog = shownDetailDialog(15000);
             ASSERT_FALSE(dialog.isNull());
             EXPECT_EQ(dialog->page()->logic()->initialRightTabIndex(), 3);
             assistant::ui::AiAssistantPage* chat = nullptr;
             ASSERT_TRUE(test::waitUntil(
                 [&] {
                     // The chat view is fetched on every turn, since it need not exist when the
                     // dialog appears. The cast gives null for any other kind of view. The
                     // question is held back until the page has stopped loading.
                     chat = qobject_cast<assistant::ui::AiAssistantPage*>(
                         dialog->page()->rightTabView()->chatView());
                     return chat && chat->isVisible() && chat->logic() &&
                            chat->logic()->listPageState() != assistant::ChatPageEnum::loading;
                 },
                 15000))
                 << "the chat tab holds the assistant's page";
             assistant::ui::QuestionField* field = chat->bottomBar()->field();
             field->setFocus();
             // The Chinese question is delivered as an input method would deliver it, as committed
             // text, because simulated key presses stand for keys and these characters have none.
             // The Return key afterwards sends it.
             QInputMethodEvent commit;
             commit.setCommitString(QStringLiteral("想法"));
             QApplication::sendEvent(field, &commit);
             QTest::keyClick(field, Qt::Key_Return);
             // Held by reference, so the wait sees the question arrive. The checks on it show that
             // the assistant was asked in scene 3 and about n1 alone, and not just that something
             // was sent.
             auto& asked = t.service->state<local::AssistantState>().params;
             ASSERT_TRUE(test::waitUntil([&] { return asked.size() == 1; }, 15000));
             EXPECT_EQ(asked.first().value("scene_type").toInt(), 3);
             EXPECT_EQ(asked.first().value("block_ids").toArray(), QJsonArray{"n1"});
             QTest::keyClick(dialog, Qt::Key_Escape);
             EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));
         }},
        {"share",
         [](NotesPageSweepTest& t) {
             t.click(t.header("n1", H::share));
             EXPECT_NE(t.shown<sharing::SharePage>(), nullptr);
             EXPECT_TRUE(test::waitUntil(
                 [&] { return !t.service->requestsTo("/v1/block/sensitive/n1").empty(); }, 15000))
                 << "the content check before sharing";
         }},
        {"theme",
         [](NotesPageSweepTest& t) {
             t.moreMenu("n1", "theme");
             auto* sheet = t.shown<discovery::ui::ThemeSelectBottomSheet>();
             ASSERT_NE(sheet, nullptr);
             // The summary proves that the sheet was opened for the note pressed. No theme is put
             // into the service at the start, so the sheet has to show its text for an empty
             // choice.
             EXPECT_EQ(sheet->summary()->text(), QStringLiteral("第一条"));
             EXPECT_EQ(sheet->emptyText()->text(), QStringLiteral("暂无可移入主题"));
             QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
         }},
        {"copyMarkdown",
         [](NotesPageSweepTest& t) {
             // The clipboard outlives a single test, and an earlier copy of the same note would
             // satisfy the check below. Clearing it first makes sure that the text found was put
             // there by this press.
             QGuiApplication::clipboard()->clear();
             // The hover line's operation is spelled "copyMarkDown" while the row's value is
             // "copyMarkdown". Both spellings are compared exactly, so neither can take the
             // other's place.
             ASSERT_TRUE(t.hoverLine("n1", H::copy, "copyMarkDown"));  // "复制为Markdown"
             EXPECT_TRUE(test::waitUntil(
                 [&] { return QGuiApplication::clipboard()->text().contains(QStringLiteral("第一条")); },
                 15000));
         }},
        {"copy",
         [](NotesPageSweepTest& t) {
             QGuiApplication::clipboard()->clear();
             t.click(t.header("n1", H::copy));
             EXPECT_TRUE(test::waitUntil(
                 [&] { return QGuiApplication::clipboard()->text().contains(QStringLiteral("第一条")); },
                 15000));
         }},
        {"downOther",
         [](NotesPageSweepTest& t) {
             ASSERT_TRUE(t.pressInMenus("file", "downOther")) << "the file note's menus offer 另存为";
             EXPECT_TRUE(test::waitUntil([&] { return !t.dialogs.asked.isEmpty(); }, 15000))
                 << "the folder to save the attachment into is asked for";
         }},
        {"edit",
         [](NotesPageSweepTest& t) {
             // No draft is stored for n1 here, so the editor opens directly. The editDraft row
             // presses the same button with a draft in the store and expects a question first.
             t.click(t.header("n1", H::edit));
             EXPECT_NE(t.shown<notes::EditContent>(), nullptr);
         }},
        {"append",
         [](NotesPageSweepTest& t) {
             t.click(t.header("n1", H::append));
             EXPECT_NE(t.shownAppendDialog(), nullptr);
         }},
        {"appendFile",
         [](NotesPageSweepTest& t) {
             ASSERT_TRUE(t.hoverLine("n1", H::append, "appendFile"));  // "文件" under "追记"
             EXPECT_TRUE(test::waitUntil([&] { return !t.dialogs.asked.isEmpty(); }, 15000))
                 << "the file to append is asked for";
         }},
        {"aiIdentifyImage", [](NotesPageSweepTest& t) { EXPECT_NE(t.preview("aiIdentifyImage"), nullptr); }},
        {"aiExtractTxt", [](NotesPageSweepTest& t) { EXPECT_NE(t.preview("aiExtractTxt"), nullptr); }},
        {"addTextToNote",
         [](NotesPageSweepTest& t) {
             // The picture's own entry opens the preview already reading its text.
             QPointer<notes::ui::ImageOcrPreviewPage> page = t.preview("aiExtractTxt");
             ASSERT_NE(page, nullptr);
             // The preview can close during any of these waits, so it is held by a guarded pointer
             // and every condition tests it before use. First the panel has to appear, then its
             // state label has to go: only then is there text for the save button to store.
             ASSERT_TRUE(
                 test::waitUntil([&] { return page && page->panel() && page->panel()->isVisible(); }, 15000))
                 << "the preview reads the picture";
             ASSERT_TRUE(
                 test::waitUntil([&] { return page && !page->panel()->stateLabel()->isVisible(); }, 15000));
             ASSERT_NE(page, nullptr) << "the preview stays open with what it read";
             QTest::mouseClick(page->panel()->findChild<QPushButton*>("ocrSave"),
                               Qt::LeftButton);  // 存入笔记
             EXPECT_TRUE(test::waitUntil(
                 [&] {
                     const QList<QJsonObject> sent = t.sentTo("/v1/block/update-content");
                     return std::any_of(sent.begin(), sent.end(), [](const QJsonObject& o) {
                         return QJsonDocument(o).toJson().contains(QStringLiteral("扫描的文字").toUtf8());
                     });
                 },
                 15000));
         }},
        {"moveOutFolder",
         [](NotesPageSweepTest& t) {
             // Created before the press, because it records only the toasts raised while it
             // exists. Its list is also printed when the expected message does not come.
             test::RecordingToastNotifier toasts;
             t.moreMenu("inFolder", "moveOutFolder");
             EXPECT_TRUE(test::waitUntil([&] { return t.moveSent(2, 7, "inFolder"); }, 15000))
                 << t.frames("batch_move_in_or_out").join(' ').toStdString();
             EXPECT_TRUE(test::waitUntil(
                 [&] {
                     const auto card = t.cardOf("inFolder");
                     return card && card->folderName == QStringLiteral("未分类");
                 },
                 15000))
                 << "the card shows the note outside every folder (its chip offers the move in)";
             EXPECT_TRUE(test::waitUntil(
                 [&] {
                     return std::any_of(toasts.calls.begin(), toasts.calls.end(), [](const QString& c) {
                         return c.contains(QStringLiteral("已移出文件夹"));
                     });
                 },
                 15000))
                 << QStringList(toasts.calls.begin(), toasts.calls.end()).join('|').toStdString();
         }},
        {"moveToFolder",
         [](NotesPageSweepTest& t) {
             t.moreMenu("n1", "moveToFolder");
             EXPECT_TRUE(t.moveThroughTheDialog("7"));
             EXPECT_TRUE(test::waitUntil([&] { return t.moveSent(1, 7, "n1"); }, 15000))
                 << t.frames("batch_move_in_or_out").join(' ').toStdString();
             // The request alone does not show that the page took the move in. The card is laid
             // out again on every turn until it carries the folder's name, which it did not have
             // at the start.
             EXPECT_TRUE(test::waitUntil(
                 [&] {
                     const auto card = t.cardOf("n1");
                     return card && card->folderName == QStringLiteral("工作区");
                 },
                 15000))
                 << "the card shows its new folder";
         }},
        {"batchMove",
         [](NotesPageSweepTest& t) {
             test::RecordingToastNotifier toasts;
             ASSERT_TRUE(t.tickInBatch("fav"));
             ASSERT_TRUE(t.batchSlot()->moveButton()->isVisible());
             QTest::mouseClick(t.batchSlot()->moveButton(), Qt::LeftButton);
             EXPECT_TRUE(t.moveThroughTheDialog("7"));
             // The request names only the ticked note, fav. Since the ids are compared whole, n1,
             // whose menu was used to enter batch mode, must not have been ticked along with it.
             EXPECT_TRUE(test::waitUntil([&] { return t.moveSent(1, 7, "fav"); }, 15000))
                 << t.frames("batch_move_in_or_out").join(' ').toStdString();
             // The bar goes once the service's answer settles the dialog: slow with every core busy.
             EXPECT_TRUE(test::waitUntil([&] { return !t.batchSlot()->bar()->isVisible(); }, 15000))
                 << "batch mode ends after the move; toasts: "
                 << QStringList(toasts.calls.begin(), toasts.calls.end()).join('|').toStdString();
             EXPECT_TRUE(test::waitUntil(
                 [&] {
                     const auto card = t.cardOf("fav");
                     return card && card->folderName == QStringLiteral("工作区");
                 },
                 15000));
         }},
        {"fileReUpload",
         [](NotesPageSweepTest& t) {
             ASSERT_TRUE(t.shell->session()
                             .services()
                             .noteStore()
                             .execute("UPDATE TABLE_NOTE_LIST SET isUploadSuccess = '3', noteStatus = 1 "
                                      "WHERE unique_id = 'n1'")
                             .ok());
             // The failed upload is written straight into the store, so the page must read it
             // again before the card can offer the re-send button. That button is waited for by
             // its point, which stays null as long as the header lacks it.
             t.parts().controller->refreshPage();
             ASSERT_TRUE(test::waitUntil([&] { return !t.header("n1", H::resend).isNull(); }, 15000));
             t.click(t.header("n1", H::resend));
             EXPECT_TRUE(test::waitUntil(
                 [&] {
                     for (const auto& a : t.served().accepted) {
                         if (a.json.value("unique_id").toString() == "n1") {
                             return true;
                         }
                     }
                     return false;
                 },
                 15000))
                 << "the failed note is sent again";
         }},
        {"selectFolder",
         [](NotesPageSweepTest& t) {
             // The folder chip is a painted part of the card and is pressed at its centre. The
             // layout is used unchecked, which the start allows: it has already seen this card
             // with its folder's name. Pressing filters the list, so of the nine notes only the
             // one in folder 7 stays.
             t.click(t.inList("inFolder", t.cardOf("inFolder")->folderChip));
             EXPECT_TRUE(test::waitUntil([&] { return t.listed() == QStringList{"inFolder"}; }, 15000));
         }},
        {"editDraft",
         [](NotesPageSweepTest& t) {
             controls::NoteDraftStore drafts(t.shell->session().services().noteStore());
             controls::NoteDraftModel draft;
             draft.noteId = QStringLiteral("n1");
             draft.content = QJsonArray{QJsonObject{{"insert", "草稿的字\n"}}};
             // The draft's times are the served time of n1 times a thousand: the store is given
             // 1720000000000 where the note was served with 1720000000.
             draft.createdAt = draft.updatedAt = 1720000000000;
             ASSERT_TRUE(drafts.insert(draft).ok());
             t.click(t.header("n1", H::edit));
             EXPECT_TRUE(test::waitUntil(
                 [&] {
                     // Every widget of the application is searched, not only the children of the
                     // home window, because the question may stand in a window of its own.
                     for (QWidget* w : QApplication::allWidgets()) {
                         auto* label = qobject_cast<QLabel*>(w);
                         if (label && label->isVisible() &&
                             label->text().contains(QStringLiteral("尚未保存的草稿"))) {
                             return true;
                         }
                     }
                     return false;
                 },
                 15000))
                 << "the stored draft is offered before the edit";
         }},
        {"editLongNote",
         [](NotesPageSweepTest& t) {
             t.click(t.header("long", H::edit));
             EXPECT_NE(t.shown<notes::ui::EditLongNoteDialog>(), nullptr);
         }},
        // A long note's edit opens it in the long-note window.
        {"longNoteWindow",
         [](NotesPageSweepTest& t) {
             t.click(t.header("longType", H::edit));
             long_note::LongNotePage* page = t.shownLongNotePage();
             ASSERT_NE(page, nullptr);
             EXPECT_EQ(page->sendButton()->text(), "保存");
         }},
    };
    return table;
}

// Opens the menus with no value, so that nothing is chosen and the next note finds the window
// unchanged. A new kind of note served at the start has to be added to this list by hand to have
// its menus checked.
QStringList NotesPageSweepTest::offeredValues(NotesPageSweepTest& t) {
    QStringList offered;
    for (const char* uid : {"n1", "fav", "todo", "inFolder", "long", "longType", "pic", "file", "voice"}) {
        offered << t.cardMenu(uid, {}) << t.moreMenu(uid, {});
    }
    offered << t.pictureMenu("pic", {});
    return offered;
}

// Runs one test for each row of the table, so every press starts with a fresh service and a fresh
// window and no row depends on what another did.
class SweepRowTest : public NotesPageSweepTest, public ::testing::WithParamInterface<std::string> {};

}  // namespace

TEST(NotesPageSweep, EveryEmittedValueHasARowAndAnOwner) {
    // Needs no window: it holds three lists against one another, namely the page's action table,
    // the values gathered by emittedValues and the rows. Every action that waits for nobody must
    // have a row.
    std::set<QString> table;
    for (const NotesPageAction& a : notesPageActions()) {
        EXPECT_TRUE(table.insert(a.value).second) << "listed twice: " << a.value.toStdString();
        if (a.waitsFor.isEmpty()) {
            EXPECT_TRUE(NotesPageSweepTest::rows().count(a.value))
                << "no row presses " << a.value.toStdString();
        }
    }
    // The other direction: a value that a menu builder gives but the action table does not know
    // would be a press nobody answers for.
    for (const QString& v : emittedValues()) {
        EXPECT_TRUE(table.count(v)) << "emitted without an owner: " << v.toStdString();
    }
    // A row for a value still marked as waiting means that the mark is out of date, so the two
    // must be changed together.
    for (const auto& [value, press] : NotesPageSweepTest::rows()) {
        EXPECT_TRUE(notesPageOffers(value)) << value.toStdString() << " has a row but waits";
    }
}

TEST_P(SweepRowTest, PressingTheControlHasItsEffect) {
    startWithNotes();
    // The parameter comes from the table's own keys, so the lookup always finds it. A fatal
    // assertion inside a row ends that row only, and the test has nothing to do after it.
    rows().at(QString::fromStdString(GetParam()))(*this);
}

// The value itself becomes the test's name, which the framework wants unique and made of letters,
// digits and underscores. Map keys are unique and the present values are all letters; a value with
// any other character would need its name translated, as the suites for the window's controls do.
INSTANTIATE_TEST_SUITE_P(Handled, SweepRowTest, ::testing::ValuesIn([] {
                             std::vector<std::string> values;
                             for (const auto& [value, press] : NotesPageSweepTest::rows()) {
                                 values.push_back(value.toStdString());
                             }
                             return values;
                         }()),
                         [](const auto& info) { return info.param; });

TEST_F(NotesPageSweepTest, NoRunningMenuOffersAValueThatWaitsForItsOwner) {
    startWithNotes();
    const QStringList offered = offeredValues(*this);
    // Guards the loop below: if the menus failed to open, the list would be empty and every
    // waiting value would count as not offered.
    EXPECT_FALSE(offered.isEmpty());
    for (const NotesPageAction& a : notesPageActions()) {
        if (!a.waitsFor.isEmpty()) {
            EXPECT_FALSE(offered.contains(a.value))
                << a.value.toStdString() << " is offered though it waits for " << a.waitsFor.toStdString();
        }
    }
    EXPECT_FALSE(header("n1", notes::cards::HeaderActionId::share).isNull()) << "分享 is the card's own";
}

namespace {

// The switch has no default, so a compiler can warn when a new action is added without a name.
// Until it has one, the line at the end names it by its number, for example "header12"; that key
// is in no table, so the check of the shown controls fails for it.
QString headerActionName(notes::cards::HeaderActionId id) {
    using H = notes::cards::HeaderActionId;
    switch (id) {
        case H::waiting:
            return QStringLiteral("waiting");
        case H::resend:
            return QStringLiteral("resend");
        case H::draftTag:
            return QStringLiteral("draftTag");
        case H::edit:
            return QStringLiteral("edit");
        case H::editDimmed:
            return QStringLiteral("editDimmed");
        case H::append:
            return QStringLiteral("append");
        case H::copyDimmed:
            return QStringLiteral("copyDimmed");
        case H::todo:
            return QStringLiteral("todo");
        case H::copy:
            return QStringLiteral("copy");
        case H::share:
            return QStringLiteral("share");
    }
    return QStringLiteral("header%1").arg(int(id));
}

}  // namespace

/// Everything the composed notes page shows that a user can press: its buttons and check boxes,
/// the widgets that take a click (a pointing hand), and the painted parts of the cards.
std::set<QString> NotesPageSweepTest::shownControls() const {
    std::set<QString> found;
    QWidget* window = shell->homeWindow();
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const bool button = qobject_cast<QAbstractButton*>(w) != nullptr;
        // A widget without a cursor of its own reports its parent's, so the shape alone would
        // count every child of a clickable area. The attribute is true only for widgets that set
        // the cursor themselves.
        const bool clickable =
            w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor;
        if ((button || clickable) && reachable(w, window)) {
            found.insert(controlName(w));
        }
    }
    // The cards are painted and have no child widgets for their buttons, so their controls are
    // read from the layouts. A card without a layout is passed over, which limits the result to
    // the cards laid out at this moment. Controls of the same kind on several cards fall together
    // in the set.
    for (int i = 0; i < parts().controller->contentList().size(); ++i) {
        const auto card = list()->cardLayout(i);
        if (!card) {
            continue;
        }
        for (const auto& a : card->actions) {
            found.insert(QStringLiteral("card:") + headerActionName(a.action.id));
        }
        for (const auto& p : card->parts) {
            // Parts are named by their enumerator's number, as in "card:part0". Reordering that
            // enumeration would therefore change the keys the table has to hold.
            found.insert(QStringLiteral("card:part%1").arg(int(p.part)));
        }
        const std::pair<const char*, QRect> rects[] = {
            {"more", card->more},           {"folderChip", card->folderChip},
            {"fileRow", card->fileRow},     {"fileRetry", card->fileRetry},
            {"fileClose", card->fileClose}, {"ocrRow", card->ocrRow},
            {"ocrRetry", card->ocrRetry},   {"ocrCancel", card->ocrCancel},
            {"transRow", card->transRow},   {"transRetry", card->transRetry},
            {"checkbox", card->checkbox},   {"themeIcon", card->themeIcon}};
        // A layout always has all these rectangles, and an empty one means that the card does not
        // show the part. Only those with an area are controls.
        for (const auto& [name, rect] : rects) {
            if (!rect.isEmpty()) {
                found.insert(QStringLiteral("card:") + QString::fromLatin1(name));
            }
        }
    }
    return found;
}

namespace {

/// How the table covers one control the window shows.
struct Coverage {
    /// The sweep's row (its value) that presses it, for the cards' painted controls.
    const char* row = nullptr;
    /// Pressed here with the mouse: some effect must follow (the screen, the service, a dialog).
    bool pressedHere = false;
    /// Dead today and the issue that brings it to life: listed, and must not yet show an effect.
    const char* deadUntil = nullptr;
    /// Shown and listed, but its press has no effect the generic row can see: it waits for a row
    /// of its own (the reason given), and is listed by the table check until it has one.
    const char* ownRowPending =
        nullptr;  /// Pressed as a user does it by a test of its own (named), which sees its effect.
    // Neither the table check nor the list of parameters reads this name. A control that has
    // nothing else set is therefore listed as known but never pressed by the generic test, and the
    // named test must do it.
    const char* ownTest = nullptr;
};

// The keys have to equal what controlName gives, which for a widget without a name includes its
// class and its text. Renaming a class or a label therefore needs a change here. A bare string in
// an entry sets the row, and `{nullptr, true}` sets the generic press.
const std::map<QString, Coverage>& controlTable() {
    static const std::map<QString, Coverage> table{
        // The cards' painted controls: the value rows above press them.
        {"card:append", {"append"}},
        {"card:copy", {"copy"}},
        {"card:copyDimmed", {"copy"}},
        {"card:edit", {"edit"}},
        {"card:editDimmed", {"edit"}},
        {"card:folderChip", {"selectFolder"}},
        {"card:more", {"favor"}},
        {"card:part0", {"aiExtractTxt"}},
        {"card:part2", {"downOther"}},
        {"card:part3", {"tranText"}},
        {"card:share", {"share"}},
        {"card:todo", {"todo"}},
        {"card:resend", {"fileReUpload"}},
        {"card:draftTag", {"editDraft"}},
        {"card:waiting", {"fileReUpload"}},
        // The window's own widgets: pressed with the mouse, an effect must follow.
        {"aiExpandRightBtn", {nullptr, true}},
        {"aiTitleButton", {nullptr, true}},
        {"albumButton", {nullptr, true}},
        {"backToTop", {.ownTest = "TheBackToTopButtonOfALongListTakesItBackToItsTop"}},
        {"closeButton", {nullptr, true}},
        {"emojiButton", {nullptr, true}},
        {"expandLeftButton", {nullptr, true}},
        {"fileButton", {nullptr, true}},
        {"heatmapSwitch", {nullptr, true}},
        {"linkButton", {nullptr, true}},
        {"subMenuSort", {nullptr, true}},
        {"longNoteButton", {nullptr, true}},
        {"maximizeButton", {nullptr, true}},
        {"minimizeButton", {nullptr, true}},
        {"qt_scrollarea_viewport/vorlen::FolderSectionView[]", {nullptr, true}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[下划线]", {nullptr, true}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[分割线]", {nullptr, true}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[切换标题]",
         {.ownTest = "TheHeadingButtonsLevelsOpenOnHoverAndAPickedLevelMakesTheLineAHeading"}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[加粗]", {nullptr, true}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[无序列表]", {nullptr, true}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[有序列表]", {nullptr, true}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[清单]", {nullptr, true}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[缩进]", {nullptr, true}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[高亮]", {nullptr, true}},
        {"qt_scrollarea_viewport/vorlen::left_panel::MenuRowsView[]", {nullptr, true}},
        {"quoteButton", {nullptr, true}},
        {"railAvatarHeader", {nullptr, true}},
        {"railEntry_/aiWriting", {nullptr, true}},
        {"railEntry_/discovery", {nullptr, true}},
        {"railEntry_/home", {nullptr, true}},
        {"railIcon_open api", {nullptr, true}},
        {"railIcon_归档/回收站", {nullptr, true}},
        {"railIcon_设置", {nullptr, true}},
        {"refresh", {nullptr, true}},
        {"searchInput/QAbstractButton[]", {nullptr, true}},
        {"sendButton", {nullptr, true}},
        {"sendKeyArrow", {nullptr, true}},
        {"tagButton", {nullptr, true}},
    };
    return table;
}

class ControlRowTest : public NotesPageSweepTest, public ::testing::WithParamInterface<std::string> {};

}  // namespace

// Every control the composed notes page shows has a row: a new button, check box or painted card
// control without one fails here.
TEST_F(NotesPageSweepTest, EveryControlTheWindowShowsHasARow) {
    startWithNotes();
    const std::set<QString> shown = shownControls();
    // A window that failed to show its controls would give a small set and pass the loop with
    // nothing to check. The lower bound rules that out.
    EXPECT_GT(shown.size(), 30u);
    std::set<QString> dead;
    std::set<QString> pending;
    for (const QString& c : shown) {
        const auto it = controlTable().find(c);
        // Fatal, as the entry is used right below. The check runs from the window to the table
        // only; an entry whose widget is no longer shown is caught by the generic press, which has
        // to find its control.
        ASSERT_TRUE(it != controlTable().end()) << "no row for the shown control " << c.toStdString();
        if (it->second.row) {
            EXPECT_TRUE(rows().count(QString::fromLatin1(it->second.row))) << c.toStdString();
        }
        if (it->second.deadUntil) {
            dead.insert(c + QStringLiteral(" (") + QString::fromLatin1(it->second.deadUntil) + u')');
        }
        if (it->second.ownRowPending) {
            pending.insert(c + QStringLiteral(": ") + QString::fromUtf8(it->second.ownRowPending));
        }
    }
    // Dead and pending controls are printed and do not fail the test, so what is still open stays
    // visible in each run's output.
    for (const QString& d : dead) {
        std::cout << "known dead: " << d.toStdString() << "\n";
    }
    for (const QString& p : pending) {
        std::cout << "waits for a row of its own: " << p.toStdString() << "\n";
    }
}

// Each window control pressed with the mouse in a fresh window has an effect: the screen shows
// something else, the service takes a request, or a file dialog asks.
TEST_P(ControlRowTest, PressingTheControlHasAnEffect) {
    startWithNotes();
    const QString name = QString::fromStdString(GetParam());
    const Coverage& coverage = controlTable().at(name);
    QWidget* window = shell->homeWindow();
    QList<QUrl> opened;
    // Records the address instead of starting a browser and reports success, so a press that opens
    // a page can be seen as an effect.
    shell->setUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    if (name == QLatin1String("railEntry_/home")) {
        // The entry of another page first: the home entry brings the notes page back.
        QWidget* away = controlNamed(window, QStringLiteral("railEntry_/discovery"));
        ASSERT_NE(away, nullptr);
        QTest::mouseClick(away, Qt::LeftButton, {}, away->rect().center());
        ASSERT_TRUE(test::waitUntil([&] { return !list()->isVisible(); }, 15000));
    }
    notes::ContentBottomController* composer = parts().composer;
    bool quitAsked = false;
    // The close button's request to quit ends here, as a flag the effect check reads, and not in
    // the end of the test program.
    shell->setQuitHandler([&] { quitAsked = true; });
    if (name.contains(QLatin1String("ToolbarButton")) || name == QLatin1String("sendButton")) {
        // A line typed and selected in the composer, as the toolbar's buttons work on it.
        ASSERT_NE(composer, nullptr);
        ASSERT_NE(composer->editorController(), nullptr);
        // The text has three characters and the selection runs from 0 to 3, so it covers the whole
        // line. The formatting buttons need something selected to work on and the send button
        // needs something to send; on an empty composer a working button could show no effect.
        composer->editorController()->replaceText(0, 0, QStringLiteral("一行字"),
                                                  editor::TextSelection{0, 3});
    }
    QWidget* control = controlNamed(window, name);
    ASSERT_NE(control, nullptr) << "the window shows " << name.toStdString();
    // Requests still under way from the start are allowed to finish before the snapshots. An
    // answer arriving later would change the screen or the request count and be taken for the
    // effect of the press.
    ASSERT_TRUE(test::settleWithService(*service));
    QApplication::processEvents();
    const QStringList before = screenWords(window);
    // The service's requests but the usage points, which the window sends on its own clock.
    const auto asks = [&] {
        return std::count_if(service->requests().begin(), service->requests().end(), [](const auto& r) {
            return !r.path.startsWith(QLatin1String("/v1/system/visitor/"));
        });
    };
    // From here to the press only snapshots are taken, one for each sign that the effect check
    // compares. A new kind of effect needs both its snapshot here and its comparison there.
    const auto requests = asks();
    const qsizetype asked = dialogs.asked.size();
    const QString clipboard = QGuiApplication::clipboard()->text();
    const QJsonArray typed = composer ? composer->document().delta().toJson() : QJsonArray();
    const int scrolled = list()->verticalScrollBar()->value();
    // The press happens inside this call, which then waits up to a second for a menu and returns
    // its entries. An empty list means that no menu came, and the press has still been made.
    const QStringList menu = test::sweep::withOpenedMenu(
        [&] { QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center()); }, {}, 1000);
    if (!menu.isEmpty()) {
        // A menu: each of its entries has a row of the menu tables, which presses it.
        for (const QString& entry : menu) {
            // A menu counts as the effect, provided each entry is known to the menu tables. The
            // key is put together from page, control and entry, in the form "home|sendKeyArrow>"
            // followed by the entry.
            EXPECT_TRUE(test::sweep::pageMenuRows().count(QStringLiteral("home|") + name + u'>' + entry))
                << "pressing " << name.toStdString() << " opens a menu whose entry " << entry.toStdString()
                << " has no row";
        }
        return;
    }
    // One changed sign is enough. The list's position counts only when it was away from the top
    // before the press, for a list already at 0 would otherwise satisfy the last condition without
    // anything having happened.
    const auto effect = [&] {
        return screenWords(window) != before || asks() > requests || dialogs.asked.size() > asked ||
               QGuiApplication::clipboard()->text() != clipboard || !opened.isEmpty() || quitAsked ||
               (composer && composer->document().delta().toJson() != typed) ||
               (scrolled > 0 && list()->verticalScrollBar()->value() == 0);
    };
    // For a control listed as dead the expectation is turned round: an effect within three seconds
    // fails the test, so the entry cannot outlive the moment the control starts to work.
    if (coverage.deadUntil) {
        EXPECT_FALSE(test::waitUntil(effect, 3000))
            << name.toStdString() << " came to life: take it off the dead list";
        return;
    }
    EXPECT_TRUE(test::waitUntil(effect, 15000)) << "pressing " << name.toStdString() << " did nothing";
    if (name == QLatin1String("tagButton")) {
        // A tag begins at the caret: " #", and the composer waits for its name.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                const QJsonDocument doc(composer->document().delta().toJson());
                return doc.toJson().contains(" #");
            },
            15000));
    }
    if (name == QLatin1String("railIcon_open api")) {
        ASSERT_EQ(opened.size(), 1);
        EXPECT_TRUE(opened.first().path().endsWith(QLatin1String("/desktop/openai")))
            << opened.first().toString().toStdString();
        EXPECT_EQ(opened.first().scheme(), QStringLiteral("https"));
    }
}

// The list's back-to-top button shows once a long list is wheeled away from its newest note
// past its threshold; pressed, it takes the list back there (the top, or the end of a list read
// upwards).
TEST_F(NotesPageSweepTest, TheBackToTopButtonOfALongListTakesItBackToItsTop) {
    // Forty notes ten seconds apart, put in instead of the usual set, to make the list far longer
    // than the window. Twenty of them on the page are enough to go on, as the scroll range is
    // checked separately below.
    for (int i = 0; i < 40; ++i) {
        served().pullStore.push_back(servedNote(QStringLiteral("m%1").arg(i),
                                                QStringLiteral("第%1条笔记").arg(i), 1720000000 + i * 10));
    }
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() >= 20; }, 15000));
    QWidget* window = shell->homeWindow();
    QScrollBar* bar = list()->verticalScrollBar();
    ASSERT_TRUE(test::waitUntil([&] { return bar->maximum() > 200; }, 15000));
    // In a list read upwards the newest note is at the bottom, so the resting end is the bar's
    // maximum and the wheel has to turn the other way. The maximum is read at each call because it
    // grows as more notes are loaded.
    const bool upwards = list()->isReverse();
    const auto atNewest = [&] { return upwards ? bar->value() == bar->maximum() : bar->value() == 0; };
    QWidget* button = nullptr;
    // Wheeled away from the newest note, as the reader does, until the button takes presses.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // One notch of the wheel, 120 units, is sent on every turn until the button can be
            // pressed. Repeating it avoids having to know the distance at which the button
            // appears.
            const QPoint middle = list()->viewport()->rect().center();
            QWheelEvent wheel(QPointF(middle), list()->viewport()->mapToGlobal(QPointF(middle)), QPoint(),
                              QPoint(0, upwards ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(list()->viewport(), &wheel);
            button = controlNamed(window, QStringLiteral("backToTop"));
            return button != nullptr && !atNewest();
        },
        15000))
        << bar->value() << " of " << bar->maximum();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_TRUE(test::waitUntil(atNewest, 15000)) << bar->value() << " of " << bar->maximum();
    EXPECT_TRUE(
        test::waitUntil([&] { return controlNamed(window, QStringLiteral("backToTop")) == nullptr; }, 15000))
        << "back at the newest note the button takes no presses";
}

// The composer's heading button opens its levels when the pointer rests on it; the level picked
// with the mouse makes the line a heading.
TEST_F(NotesPageSweepTest, TheHeadingButtonsLevelsOpenOnHoverAndAPickedLevelMakesTheLineAHeading) {
    startWithNotes();
    notes::ContentBottomController* composer = parts().composer;
    ASSERT_NE(composer, nullptr);
    ASSERT_NE(composer->editorController(), nullptr);
    composer->editorController()->replaceText(0, 0, QStringLiteral("一行字"), editor::TextSelection{0, 3});
    QWidget* button =
        controlNamed(shell->homeWindow(),
                     QStringLiteral("qt_scrollarea_viewport/vorlen::editor::ToolbarButton[切换标题]"));
    ASSERT_NE(button, nullptr);
    editor::MyQuillToolbar* toolbar = nullptr;
    // The menu is reached through the toolbar, which the button does not hand out, so the button's
    // ancestors are climbed until one is of that type. Reaching the top without it leaves null,
    // and the assertion below stops the test.
    for (QWidget* p = button->parentWidget(); p && !toolbar; p = p->parentWidget()) {
        toolbar = qobject_cast<editor::MyQuillToolbar*>(p);
    }
    ASSERT_NE(toolbar, nullptr);
    QTest::mouseMove(button, button->rect().center());
    // The menu may not exist before the first hover, so the pointer is tested before its
    // visibility.
    ASSERT_TRUE(test::waitUntil([&] { return toolbar->headingMenu() && toolbar->headingMenu()->isVisible(); },
                                15000));
    editor::HeadingMenu* menu = toolbar->headingMenu();
    int at = -1;
    // A row's position is not its heading level, so the row is found by asking for the level of
    // each. The search ends at the first row of level 2, and -1 means that there is none.
    for (int i = 0; i < menu->rows().size() && at < 0; ++i) {
        if (editor::HeadingMenu::levelOfRow(i) == 2) {
            at = i;
        }
    }
    ASSERT_GE(at, 0) << "the menu offers level 2";
    QWidget* row = menu->rows().at(at);
    QTest::mouseMove(row, row->rect().center());
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // In a delta the heading is an attribute of the operation that ends the line, not of
            // its words, for example an inserted line break with header 2. Operations without
            // attributes read as 0 and are passed over.
            for (const QJsonValue& op : composer->document().delta().toJson()) {
                if (op.toObject().value("attributes").toObject().value("header").toInt() == 2) {
                    return true;
                }
            }
            return false;
        },
        15000))
        << QJsonDocument(composer->document().delta().toJson()).toJson().toStdString();
}

// Only controls with a generic press or marked as dead become tests. The painted controls of the
// cards are pressed by the value rows, and those with a test of their own by that test.
INSTANTIATE_TEST_SUITE_P(WindowControls, ControlRowTest, ::testing::ValuesIn([] {
                             std::vector<std::string> names;
                             for (const auto& [name, coverage] : controlTable()) {
                                 if (coverage.pressedHere || coverage.deadUntil) {
                                     names.push_back(name.toStdString());
                                 }
                             }
                             return names;
                         }()),
                         [](const auto& info) {
                             // The control names hold slashes, brackets and Chinese, which a test
                             // name may not, so each such byte becomes an underscore. Two labels
                             // of equal length then give the same name, as 加粗 and 高亮 both turn
                             // into six underscores; the index at the end keeps them apart. The
                             // cast is needed because isalnum is undefined for negative values.
                             std::string id;
                             for (char c : info.param) {
                                 id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return id + "_" + std::to_string(info.index);
                         });

namespace {

/// How the long-note window's table covers one control it shows.
struct WindowCoverage {
    /// Pressed, but no effect this sweep can see follows; the reason.
    const char* noEffect = nullptr;
    /// The press opens a menu or a panel: each entry it shows has a row "control>entry".
    bool menu = false;
    /// Pressed with the caret after the typed line rather than over it selected (the tag and
    /// mention marks go in at a caret; over a selection they only give the editor the focus).
    bool atCaret = false;
};

// An empty entry means that the press must have an effect. A key with ">" names an entry of the
// menu that the control before it opens, and each control marked as a menu needs such keys for all
// it shows. The indent button has two of them, the emoji button one.
const std::map<QString, WindowCoverage>& longNoteWindowTable() {
    static const std::map<QString, WindowCoverage> table{
        {"longNoteDictation", {.atCaret = true}},
        {"longNoteMention", {.atCaret = true}},
        {"longNoteSend", {}},
        {"longNoteTag", {.atCaret = true}},
        {"longNoteToolbar/vorlen::editor::AiTitleButton[AI生成标题]", {}},
        {"longNoteUndo", {}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[下划线]", {}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[分割线]", {}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[加粗]", {}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[图片]", {}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[文件]", {}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[无序列表]", {}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[时间戳]", {}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[有序列表]", {}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[清单]", {}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[高亮]", {}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[切换标题]",
         {.noEffect = "its levels open on hover, as the notes composer's heading row shows"}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[缩进]", {.menu = true}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[表情]", {.menu = true}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[缩进]>longNoteToolbar/"
         "vorlen::editor::ToolbarMenuRow[减少缩进]",
         {.noEffect = "a line without indent has none to reduce"}},
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[缩进]>longNoteToolbar/"
         "vorlen::editor::ToolbarMenuRow[增加缩进]",
         {}},
        // Its first emoji, pressed, goes into the note.
        {"qt_scrollarea_viewport/vorlen::editor::ToolbarButton[表情]>emojiPanel", {}},
    };
    return table;
}

}  // namespace

long_note::LongNotePage* NotesPageSweepTest::openLongNoteWindow() {
    NotesPageSweepTest& t = *this;
    // Goes through the composer's own button, so the window is opened the way a user opens it.
    // Null stands for both a missing button and a window that never showed; callers must check it.
    QWidget* button = controlNamed(shell->homeWindow(), QStringLiteral("longNoteButton"));
    if (!button) {
        return nullptr;
    }
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    long_note::LongNotePage* page = t.shownLongNotePage();
    if (!page) {
        return nullptr;
    }
    page->editor()->setFocus();
    QTest::keyClicks(page->editor(), "some words");
    // Selects the typed words, so that a formatting button has something to act on. The service is
    // then allowed to settle, which keeps late answers to the opening and the typing out of the
    // snapshots that callers take next.
    QTest::keyClick(page->editor(), Qt::Key_A, Qt::ControlModifier);
    test::settleWithService(*t.service);
    QApplication::processEvents();
    return page;
}

namespace {

QString windowControlOf(const QString& row) {
    // The part before the first ">", or the whole key when it has none, so it can be used on the
    // keys of controls and of entries alike.
    return row.section(u'>', 0, 0);
}
QString windowEntryOf(const QString& row) {
    // Takes everything after the first ">", so an entry whose own name contains that character
    // stays whole. The empty result for a plain control is what sends the press test down its
    // simpler branch.
    return row.contains(u'>') ? row.section(u'>', 1) : QString();
}

class LongNoteWindowRowTest : public NotesPageSweepTest, public ::testing::WithParamInterface<std::string> {};

}  // namespace

// Every control the long-note window shows, and every entry of the menus its controls open, has
// a row: a new one fails here.
TEST_F(NotesPageSweepTest, EveryControlOfTheLongNoteWindowHasARow) {
    startWithNotes();
    long_note::LongNotePage* page = openLongNoteWindow();
    ASSERT_NE(page, nullptr);
    QWidget* window = page->window();
    const std::set<QString> shown = test::sweep::shownWidgets(window);
    EXPECT_FALSE(shown.empty());
    for (const QString& c : shown) {
        const auto it = longNoteWindowTable().find(c);
        // Not fatal, unlike the check of the main window, since the entry is not used afterwards.
        // One run therefore reports every control without a row.
        EXPECT_TRUE(it != longNoteWindowTable().end()) << "no row for the shown control " << c.toStdString();
    }
    for (const auto& [row, coverage] : longNoteWindowTable()) {
        if (!coverage.menu) {
            continue;
        }
        QWidget* control = test::sweep::controlAnywhere(window, row);
        ASSERT_NE(control, nullptr) << row.toStdString();
        // Taken before the press, because a control may open a panel inside the window instead of
        // a popup menu. Such a panel can be recognised only as what is shown afterwards and was
        // not shown before.
        const std::set<QString> before = test::sweep::shownAnywhere(window);
        QStringList entries = test::sweep::withOpenedMenu(
            [&] { QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center()); }, {}, 1000);
        if (entries.isEmpty()) {
            test::waitUntil([&] { return test::sweep::shownAnywhere(window) != before; }, 5000);
            for (const QString& c : test::sweep::shownAnywhere(window)) {
                if (!before.count(c)) {
                    entries << c;
                }
            }
        }
        // Without this a control that opened nothing would pass, as the loop over its entries
        // would have nothing to check.
        EXPECT_FALSE(entries.isEmpty()) << row.toStdString() << " opens a menu";
        for (const QString& e : entries) {
            EXPECT_TRUE(longNoteWindowTable().count(row + u'>' + e))
                << "no row for the entry " << row.toStdString() << ">" << e.toStdString();
        }
        // Both ways of closing are needed: the first ends a popup menu, the Escape key a panel in
        // the window. Left open, it would be part of the next control's starting picture and hide
        // what that one opens.
        test::sweep::closeOpenMenu();
        QTest::keyClick(window, Qt::Key_Escape);
        QApplication::processEvents();
    }
}

// Each control of the long-note window, and each entry of its menus, pressed with the mouse in a
// fresh window, has an effect: its screen, the service, a file dialog, the clipboard, its text.
TEST_P(LongNoteWindowRowTest, PressingTheControlHasAnEffect) {
    startWithNotes();
    const QString row = QString::fromStdString(GetParam());
    const WindowCoverage& coverage = longNoteWindowTable().at(row);
    long_note::LongNotePage* page = openLongNoteWindow();
    ASSERT_NE(page, nullptr);
    if (coverage.atCaret) {
        // The window comes with its words selected. The End key drops the selection and leaves the
        // caret after the last word, where a tag or mention can go in.
        QTest::keyClick(page->editor(), Qt::Key_End);
        QApplication::processEvents();
    }
    // Some controls, such as the send button, may close the window, which can delete it and its
    // page. The guarded pointers turn null in that case, and the signs below count this as an
    // effect instead of touching freed objects.
    QPointer<QWidget> window(page->window());
    QPointer<long_note::LongNotePage> alive(page);
    QWidget* home = shell->homeWindow();
    // The window's own signs: a file dialog, the window closed, its text or its formats (the
    // document's delta), a dictation begun, or what the main window shows (its toasts and
    // panels answer the window's calls).
    const auto ownSigns = [&] {
        // Each call takes a snapshot and returns a check against it, so the same signs can be
        // watched from two different moments. The inner function copies the snapshot, since these
        // locals are gone when it runs. In its condition the tests for a vanished page stand
        // before every use of the page, and their order must be kept.
        const qsizetype asked = dialogs.asked.size();
        const QJsonArray delta = alive->editor()->controller()->document()->delta().toJson();
        notes::DictationButton* dictation = alive->dictationButton();
        const notes::DictationPhase phase =
            dictation ? dictation->binding()->phase() : notes::DictationPhase::idle;
        const QStringList homeShows = screenWords(home);
        return std::function<bool()>([=, this] {
            return dialogs.asked.size() > asked || !alive || alive->isClosed() || !window ||
                   !window->isVisible() ||
                   alive->editor()->controller()->document()->delta().toJson() != delta ||
                   (alive->dictationButton() && alive->dictationButton()->binding()->phase() != phase) ||
                   screenWords(home) != homeShows;
        });
    };
    QWidget* control = test::sweep::controlAnywhere(window, windowControlOf(row));
    ASSERT_NE(control, nullptr) << "the window shows " << row.toStdString();
    const std::function<void()> pressControl = [&] {
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
    };
    // An entry's effect is more than closing its menu: the window differs both from before the
    // menu opened and from while it stood open.
    const test::sweep::EffectWatch beforeOpening(window.data(), *service, ownSigns());
    std::optional<test::sweep::EffectWatch> whileOpen;
    if (windowEntryOf(row).isEmpty()) {
        const QStringList menu = test::sweep::withOpenedMenu(pressControl, {}, 1000);
        // Rows marked as a menu are not among this test's parameters, so a menu that comes up here
        // belongs to a control whose entry lacks the mark. The message lists the entries that then
        // need rows.
        EXPECT_EQ(coverage.menu || menu.isEmpty(), true)
            << row.toStdString() << " opens a menu of " << menu.join(',').toStdString()
            << ": mark it so and give its entries rows";
        if (!menu.isEmpty()) {
            return;
        }
    } else {
        // An entry can be in a popup menu or in a panel. The function passed in handles the popup:
        // while it is open it looks for the entry by its label, takes the second snapshot and
        // presses. The snapshot must come before the press, or the effect would already be part of
        // it.
        bool pressed = false;
        const QStringList popup = test::sweep::withOpenedMenu(pressControl, [&](const auto& entries) {
            for (const test::sweep::MenuEntry& e : entries) {
                if (e.label == windowEntryOf(row)) {
                    whileOpen.emplace(window.data(), *service, ownSigns());
                    pressed = true;
                    e.press();
                    return;
                }
            }
        });
        // No popup came, so the press opened a panel, which is searched as ordinary widgets.
        // Pending events are handled before the second snapshot, so that the panel is fully drawn
        // in it and its own appearance does not count as the entry's effect.
        if (popup.isEmpty()) {
            QWidget* entry = nullptr;
            ASSERT_TRUE(test::waitUntil(
                [&] { return (entry = test::sweep::controlAnywhere(window, windowEntryOf(row))) != nullptr; },
                15000))
                << "the menu offers " << row.toStdString();
            QApplication::processEvents();
            whileOpen.emplace(window.data(), *service, ownSigns());
            QTest::mouseClick(entry, Qt::LeftButton, {}, test::sweep::pressPoint(entry));
            pressed = true;
        }
        ASSERT_TRUE(pressed) << "the menu offers " << row.toStdString();
    }
    // Reducing the indent of a line that has none shows why both are asked: pressing it closes the
    // menu, which differs from the open menu but brings back the picture from before the opening.
    // The first watch sees no change, so this does not count as an effect.
    const auto effect = [&] { return beforeOpening.changed() && (!whileOpen || whileOpen->changed()); };
    const auto changes = [&] { return whileOpen ? whileOpen->changes() : beforeOpening.changes(); };
    // A reason in the table is itself put to the test: if an effect does follow within three
    // seconds, the test fails and prints the changes, and the reason has to go.
    if (coverage.noEffect) {
        EXPECT_FALSE(test::waitUntil(effect, 3000))
            << row.toStdString() << " came to life: take its reason off\n"
            << changes();
        return;
    }
    EXPECT_TRUE(test::waitUntil(effect, 15000)) << "pressing " << row.toStdString() << " did nothing";
}

// Controls that open a menu are left out, since the table check opens them and their entries press
// through them. Of the 22 keys in the table two are such controls, which leaves 20 tests. The
// names are translated and numbered as for the main window's controls.
INSTANTIATE_TEST_SUITE_P(LongNoteWindowControls, LongNoteWindowRowTest, ::testing::ValuesIn([] {
                             std::vector<std::string> rows;
                             for (const auto& [row, coverage] : longNoteWindowTable()) {
                                 if (!coverage.menu) {
                                     rows.push_back(row.toStdString());
                                 }
                             }
                             return rows;
                         }()),
                         [](const auto& info) {
                             std::string id;
                             for (char c : info.param) {
                                 id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return id + "_" + std::to_string(info.index);
                         });
