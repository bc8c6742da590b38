// The open safety box in the composed window against the local service: its composer, type
// sub-menu, offline banner, cards and their every entry, inline edit, paste and drop, and the
// key after the long-note window.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QScopeGuard>
#include <QSet>
#include <QToolButton>

#include "app/notes_page_media.h"
#include "app/notes_page_wiring.h"
#include "controls/ui/notice_controls.h"
#include "detail/ui/note_detail_dialog.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/file_dialog_service.h"
#include "foundation/ui/empty_view.h"
#include "notes/composer/append/ui/append_record_dialog_widget.h"
#include "notes/composer/append/ui/append_record_edit_widget.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/inline_edit/ui/edit_content.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/content_controller.h"
#include "notes/operations/content_list_controller.h"
#include "notes/search/ui/list_sub_menu_view.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "safety_box_fixture.h"
#include "sharing/ui/share_page.h"
#include "support/recording_toast_notifier.h"
#include "support/screenshot_checks.h"

using namespace vorlen;
using namespace vorlen::safety_box;

namespace {

using H = notes::cards::HeaderActionId;

// Fixture for the unlocked box in the composed window. Its helpers turn a note's id into a row, a
// card layout and then a viewport point, so tests can press what is really painted. Members are
// public, and inherited ones are re-exported, because the sweep's rows reach them through a
// SafetyBoxPageTest reference, which protected access from a derived test class would not allow.
class SafetyBoxPageTest : public SafetyBoxWindowTest {
public:
    // What the rows of the box sweep reach.
    using NotesPageWiringTest::listed;
    using NotesPageWiringTest::parts;
    using NotesPageWiringTest::shownAppendDialog;
    using SafetyBoxWindowTest::boxList;
    using test::ComposedSessionTest::service;

    /// Signs in with the box's password set, opens the box tab and unlocks it.
    ui::SafetyBoxPage* openBox(NotesPageMedia* media = nullptr) {
        // The password has to be on the service before the start, since the unlock below relies on
        // it. A null result means the start did not settle, the tab or the unlock failed, or the
        // top page is not the box.
        service->state<local::VaultState>().setPassword(boxUser(), QStringLiteral("1234"));
        startWithBox(media);
        // The start's catch-up re-sends what waits once its pull is answered: a case that takes
        // the network down meanwhile would see that send as its own.
        if (!startUpSettled()) {
            return nullptr;
        }
        nav = openBoxTab();
        if (!nav || !unlock(nav, QStringLiteral("1234"))) {
            return nullptr;
        }
        // setFocus() takes effect only in an active window, and later key presses and pastes
        // depend on it. The wait's result is dropped, so a desktop that refuses activation does
        // not fail here.
        shell->homeWindow()->activateWindow();
        (void)QTest::qWaitForWindowActive(shell->homeWindow());
        return page();
    }
    // Looked up on each call instead of being stored, because a lock replaces the box page with
    // the password page. The helpers built on it then turn null as well.
    ui::SafetyBoxPage* page() const {
        return nav ? qobject_cast<ui::SafetyBoxPage*>(nav->topPage()) : nullptr;
    }
    notes::ui::NoteListView* boxView() const { return page() ? page()->list() : nullptr; }
    // Found by object name under the box page, so the notes page's own composer cannot be picked
    // up by mistake.
    notes::ContentBottom* bar() const {
        return page() ? page()->findChild<notes::ContentBottom*>("safetyBoxComposer") : nullptr;
    }
    /// A note of the box as the server keeps it, of `type`, sealed under the user's key.
    /// The block type numbers the server uses.
    static constexpr int kText = 1;
    static constexpr int kImage = 2;
    static constexpr int kLongNote = 9;
    void serveBoxNote(const QString& uid, int type, const QString& text, qint64 time,
                      const QJsonArray& attachments = {}) {
        // serveSealed() has to run first: it creates the entry with its sealed text and the nonce
        // that the lines below read back. Both times get the same value, in seconds, and the tests
        // space them apart to fix the order of notes.
        serveSealed(uid, text);
        QJsonObject& note = service->state<local::CoherentState>().notes[boxUser()][uid];
        note.insert("type", type);
        note.insert("create_time", time);
        note.insert("update_time", time);
        // Attachments are sealed with the user's key and the nonce already stored in the note,
        // because the note carries a single `nonce` field for both secrets. With no attachments
        // the entry stays as serveSealed() left it.
        if (!attachments.isEmpty()) {
            const QByteArray key = service->state<local::VaultState>().keyOf(boxUser());
            const QByteArray nonce = QByteArray::fromBase64(note.value("nonce").toString().toLatin1());
            note.insert(
                "secret_attachment",
                *local::vaultSeal(key, nonce, QJsonDocument(attachments).toJson(QJsonDocument::Compact)));
        }
    }
    // Returns a copy of the service's entry. An unknown id gives an empty object.
    QJsonObject boxServed(const QString& uid) {
        return service->state<local::CoherentState>().notes[boxUser()].value(uid);
    }
    // Gives -1 both when the note is not listed and when there is no list at all, as after a lock.
    // Rows shift when notes arrive or leave, so callers ask again instead of keeping the number.
    int boxIndex(const QString& uid) const {
        // The conditional yields a temporary list, and the const reference keeps it alive to the
        // end of the function.
        const QList<ContentBean>& notes = boxList() ? boxList()->contentList() : QList<ContentBean>{};
        for (int i = 0; i < notes.size(); ++i) {
            if (notes[i].unique_id == uid) {
                return i;
            }
        }
        return -1;
    }
    // Hands out a copy, so the caller's note stays valid if the list is rebuilt in the meantime.
    std::optional<ContentBean> shown(const QString& uid) const {
        const int at = boxIndex(uid);
        return at < 0 ? std::nullopt : std::optional<ContentBean>(boxList()->contentList().at(at));
    }
    static QString textOf(const ContentBean& note) {
        QString text;
        for (const ContentItem& op : note.content.value_or(ContentList{})) {
            text += op.insert.value_or(QString());
        }
        // Trimmed so that a line break at the end of the note does not spoil comparison with the
        // words typed.
        return text.trimmed();
    }
    // Has side effects its callers count on: it scrolls the note into view and paints at once, so
    // both the layout and cardRect() describe what is on screen now. Points taken before another
    // call may be stale, since that call can scroll the list.
    std::optional<notes::ui::CardLayout> cardOf(const QString& uid) const {
        const int at = boxIndex(uid);
        if (at < 0 || !boxView()) {
            return std::nullopt;
        }
        boxView()->scrollToNote(at);
        boxView()->viewport()->repaint();
        return boxView()->cardLayout(at);
    }
    // Moves a rectangle from card to viewport coordinates and takes its centre. For a card at (0,
    // 200), a 40 x 20 rectangle at (10, 30) becomes (10, 230) and gives (29, 239). The note has to
    // be listed, otherwise the row is -1.
    QPoint inList(const QString& uid, QRect inCard) const {
        return inCard.translated(boxView()->cardRect(boxIndex(uid)).topLeft()).center();
    }
    QPoint header(const QString& uid, H id) const {
        const auto card = cardOf(uid);
        for (const auto& a : card ? card->actions : QList<notes::ui::CardLayout::Action>{}) {
            if (a.action.id == id) {
                return inList(uid, a.rect);
            }
        }
        // A null point, which QTest::mouseClick reads as the centre of the widget. A press on an
        // absent action therefore still clicks somewhere in the list, and the test has to check
        // the effect.
        return {};
    }
    QPoint body(const QString& uid) const {
        const auto card = cardOf(uid);
        return card ? inList(uid, card->body) : QPoint();
    }
    void click(QPoint at) const { QTest::mouseClick(boxView()->viewport(), Qt::LeftButton, {}, at); }
    QStringList cardMenu(const QString& uid, const QString& value) const {
        // Called for its scrolling and repaint alone. Without it the rectangle on the next line
        // could lie outside the viewport.
        cardOf(uid);
        return contextMenuAt(boxView(), boxView()->cardRect(boxIndex(uid)).center(), value);
    }
    // The click is passed as a callback because chooseFromPopup() has to run it itself to meet the
    // popup it opens. Like cardMenu(), it returns the offered values, which the sweep collects.
    QStringList moreMenu(const QString& uid, const QString& value) const {
        const auto card = cardOf(uid);
        const QPoint at = card ? inList(uid, card->more) : QPoint();
        return chooseFromPopup([&] { click(at); }, value);
    }
    /// The menu over the note's picture: its values, after choosing `value`.
    QStringList pictureMenu(const QString& uid, const QString& value) const {
        const auto card = cardOf(uid);
        QPoint at;
        for (const auto& p : card ? card->parts : decltype(card->parts){}) {
            if (p.part == notes::ui::MediaPart::pictures) {
                // Inside the first thumbnail, at the grid's leading corner.
                at = inList(uid, QRect(p.rect.topLeft(), QSize(40, 60)));
            }
        }
        // No picture part means no point, and then no menu is opened and the list of values is
        // empty.
        return at.isNull() ? QStringList() : contextMenuAt(boxView(), at, value);
    }
    /// A green 48 x 48 picture in the storage at `path`.
    void storePicture(const QString& path) {
        QImage green(48, 48, QImage::Format_RGB32);
        green.fill(QColor(0, 255, 0));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        green.save(&buffer, "PNG");
        service->state<local::TransferState>().objects.insert(path, png);
    }
    /// True once the note's picture grid shows the green stored picture.
    bool pictureDrawn(const QString& uid) const {
        notes::ui::NoteListView* list = boxView();
        const auto layout = cardOf(uid);
        QRect grid;
        for (const auto& part : layout ? layout->parts : decltype(layout->parts){}) {
            if (part.part == notes::ui::MediaPart::pictures) {
                grid = part.rect.translated(list->cardRect(boxIndex(uid)).topLeft());
            }
        }
        const QImage shot = list->viewport()->grab().toImage();
        int inked = 0;
        for (int y = grid.top(); y <= grid.bottom(); ++y) {
            for (int x = grid.left(); x <= grid.right(); ++x) {
                // The bounds test skips the part of the grid that hangs outside the grabbed
                // viewport.
                inked += shot.rect().contains(x, y) && shot.pixelColor(x, y) == QColor(0, 255, 0) ? 1 : 0;
            }
        }
        // A missing picture part leaves `grid` empty: its bottom is above its top, the loops do
        // not run and the result is false.
        return !grid.isEmpty() && inked > 300;
    }
    /// The bodies the service took on `path`.
    QList<QJsonObject> sentTo(const QString& path) const {
        QList<QJsonObject> out;
        for (const auto& r : service->requestsTo(path)) {
            out << QJsonDocument::fromJson(r.body).object();
        }
        return out;
    }
    template <class T>
    T* shownWidget() const {
        T* found = nullptr;
        test::waitUntil(
            [&] {
                // A widget is tried first as a window of its own and then as a child of each
                // window, because a page can be shown either way. The first visible match ends the
                // search, and null comes back after 15 seconds without one.
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (auto* w = qobject_cast<T*>(top); w && w->isVisible()) {
                        found = w;
                        return true;
                    }
                    for (T* w : top->findChildren<T*>()) {
                        if (w->isVisible()) {
                            found = w;
                            return true;
                        }
                    }
                }
                return false;
            },
            15000);
        return found;
    }
    // Answers for this moment without waiting, so it suits checks that the panel has gone. A
    // hidden panel counts as gone even if the widget still exists.
    QPointer<notes::EditContent> panelNow() const {
        auto* panel =
            boxView() ? boxView()->viewport()->findChild<notes::EditContent*>("inlineEditPanel") : nullptr;
        return panel && panel->isVisible() ? panel : nullptr;
    }
    // The waiting counterpart of panelNow(), for use right after a press. The QPointer turns null
    // if the panel is deleted while a test still holds it.
    QPointer<notes::EditContent> shownPanel() const {
        QPointer<notes::EditContent> panel;
        test::waitUntil(
            [&] {
                panel = boxView() ? boxView()->viewport()->findChild<notes::EditContent*>("inlineEditPanel")
                                  : nullptr;
                return panel && panel->isVisible();
            },
            15000);
        return panel;
    }
    /// A sealed note body as the box sends it: secret fields, no plain content.
    static bool sealedBody(const QJsonObject& body) {
        // Missing fields read as empty strings, so both secrets must really be there. The key
        // "content" may not appear at all, not even as null.
        return !body.value("secret_content").toString().isEmpty() &&
               !body.value("nonce").toString().isEmpty() && !body.contains("content");
    }
    // Looks for readable text in the note table's body, attachment and search columns. The search
    // column matters because a sealed body would be of little use with its words indexed beside
    // it. No result from the query counts as not found.
    bool storedPlainly(const QString& text) const {
        const auto rows = db::DBManager::instance().select(
            QStringLiteral("SELECT content, attachment, search_text FROM TABLE_NOTE_LIST"), {});
        for (const auto& row : rows ? *rows : decltype(*rows){}) {
            for (const char* column : {"content", "attachment", "search_text"}) {
                if (row.value(column).toString().contains(text)) {
                    return true;
                }
            }
        }
        return false;
    }
    // Selects all columns and looks into each value, so the text is found wherever a draft row
    // might carry it.
    bool draftsHold(const QString& text) const {
        const auto rows = db::DBManager::instance().select(QStringLiteral("SELECT * FROM noteDrafts"), {});
        for (const auto& row : rows ? *rows : decltype(*rows){}) {
            for (const QVariant& v : row.values()) {
                if (v.toString().contains(text)) {
                    return true;
                }
            }
        }
        return false;
    }

    // Null until openBox() has opened the tab. page(), boxView() and bar() all start from it.
    safety_box::ui::SafetyBoxNavigatorWidget* nav = nullptr;
};

}  // namespace

// Types a note as a user would, then checks every place it passes: the request, the list on
// screen, the note table, the drafts, the log and the ordinary notes page.
TEST_F(SafetyBoxPageTest, ANoteFromTheBoxComposerGoesOutSealedAndShowsDecryptedAtTheNewestEnd) {
    serveBoxNote("old", kText, "早先的", 1711334400);
    // Capturing starts before the box opens, so the check at the end covers the whole run up to
    // it.
    LogCapture log;
    ASSERT_NE(openBox(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return boxList()->contentList().size() == 1; }, 15000));
    notes::ContentBottom* composer = bar();
    ASSERT_NE(composer, nullptr);
    EXPECT_TRUE(composer->isVisible());
    EXPECT_FALSE(page()->banner()->isVisible()) << "online: no banner";
    QWidget* input = composer->editorView();
    input->setFocus();
    QTest::mouseClick(input, Qt::LeftButton);
    QTest::keyClicks(input, QStringLiteral("vaultnewwords"));
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil(
        [&] { return !service->requestsTo(QStringLiteral("/v1/vault/upload_vault_block")).empty(); }, 15000));
    const QJsonObject sent = sentTo(QStringLiteral("/v1/vault/upload_vault_block")).first();
    EXPECT_TRUE(sealedBody(sent)) << QJsonDocument(sent).toJson().constData();
    EXPECT_FALSE(QJsonDocument(sent).toJson().contains(QStringLiteral("vaultnewwords").toUtf8()));
    ASSERT_TRUE(test::waitUntil([&] { return boxList()->contentList().size() == 2; }, 15000));
    // The older note has a time from 2024, so the new one belongs in front of it, at index 0.
    EXPECT_EQ(textOf(boxList()->contentList().first()), QStringLiteral("vaultnewwords"))
        << "the newest end of the list";
    EXPECT_FALSE(storedPlainly(QStringLiteral("vaultnewwords")));
    EXPECT_FALSE(draftsHold(QStringLiteral("vaultnewwords")));
    EXPECT_FALSE(log.joined().contains(QStringLiteral("vaultnewwords")));
    // Fails only if the notes page lists a note marked with isVault 1. An empty notes page passes.
    EXPECT_FALSE(parts().controller->contentList().isEmpty() &&
                 std::any_of(parts().controller->contentList().cbegin(),
                             parts().controller->contentList().cend(),
                             [](const ContentBean& n) { return n.isVault == 1; }))
        << "the notes page lists no box note";
}

// Covers one note through an outage: listed and stored while offline, held back from the service,
// then sent by a later unlock.
TEST_F(SafetyBoxPageTest, OfflineTheBannerShowsAndANoteIsKeptSealedUntilTheServiceIsBack) {
    ASSERT_NE(openBox(), nullptr);
    // Taken down after openBox() has returned, when the start's own sending is over, so that an
    // upload seen later belongs to this note.
    network.setUp(false);
    ASSERT_TRUE(test::waitUntil([&] { return page()->banner()->isVisible(); }, 15000))
        << "the offline banner";
    QWidget* input = bar()->editorView();
    input->setFocus();
    QTest::mouseClick(input, Qt::LeftButton);
    QTest::keyClicks(input, QStringLiteral("offlinewords"));
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return boxList()->contentList().size() == 1; }, 15000));
    // Checked after the note is listed, which shows that the list does not wait for the service.
    EXPECT_TRUE(service->requestsTo(QStringLiteral("/v1/vault/upload_vault_block")).empty());
    EXPECT_FALSE(storedPlainly(QStringLiteral("offlinewords"))) << "stored sealed";
    network.setUp(true);
    ASSERT_TRUE(test::waitUntil([&] { return !page()->banner()->isVisible(); }, 15000));
    // The next opening sends what waits of the box.
    QTest::mouseClick(nav->lockButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return nav->topRoute() == kPwdRoute; }, 15000));
    // Unlocking again is the step that triggers the sending, so the wait for the upload comes
    // after it and is given 30 seconds.
    ASSERT_TRUE(unlock(nav, QStringLiteral("1234")));
    ASSERT_TRUE(test::waitUntil(
        [&] { return !service->requestsTo(QStringLiteral("/v1/vault/upload_vault_block")).empty(); }, 30000))
        << "the note arrives once the service is back";
    EXPECT_TRUE(sealedBody(sentTo(QStringLiteral("/v1/vault/upload_vault_block")).first()));
}

// Serves one note of each of three types, so that each count is 1 and the total 3, then filters
// and unfilters through the chips.
TEST_F(SafetyBoxPageTest, TheSubMenuCountsEachTypeAndAChosenTypeChosenAgainShowsAll) {
    const QJsonArray picture{
        QJsonObject{{"id", "f1"}, {"file_id", "f1"}, {"path", "test/7/image/f1.png"}, {"type", 2}}};
    ServedStorage storage(*service);
    // The same path as in `picture` above. With another one the note would list but its picture
    // would not be drawn.
    storePicture("test/7/image/f1.png");
    serveBoxNote("t1", kText, "文字", 1711334400);
    serveBoxNote("p1", kImage, "", 1711334500, picture);
    serveBoxNote("l1", kLongNote, "长文", 1711334600);
    QTemporaryDir runtime;
    auto media = hublessMedia(runtime);
    ui::SafetyBoxPage* shownPage = openBox(media.get());
    ASSERT_NE(shownPage, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return boxList()->contentList().size() == 3; }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return pictureDrawn("p1"); }, 15000)) << "the picture is drawn";
    for (notes::ElementEvent type : {notes::ElementEvent::textBtn, notes::ElementEvent::imageAndViodeBtn,
                                     notes::ElementEvent::longNote}) {
        EXPECT_EQ(boxList()->menuCountGetter(type), 1) << int(type);
    }
    // No type stands for the whole box: the three notes give 1 + 1 + 1, and the remaining types
    // add nothing.
    EXPECT_EQ(boxList()->menuCountGetter(std::nullopt), 3) << "全部 is the sum of the six";
    auto* menu = qobject_cast<notes::ListSubMenuView*>(shownPage->subMenu());
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->isVisible());
    // The chips: 全部, 文本, 语音与录音, 图片与视频, 文件, 长笔记, 位置.
    notes::SubMenuChipRow* chips = menu->chipRow();
    // Index 1 is 文本, since 全部 takes index 0. Of the three notes only "t1" is a text.
    QTest::mouseClick(chips, Qt::LeftButton, {}, chips->chipRect(1).center());
    ASSERT_TRUE(test::waitUntil([&] { return boxList()->contentList().size() == 1; }, 15000));
    EXPECT_EQ(boxList()->contentList().first().unique_id, QStringLiteral("t1"));
    // The rectangle is asked for again because the chips may have moved once one was chosen.
    QTest::mouseClick(chips, Qt::LeftButton, {}, chips->chipRect(1).center());
    ASSERT_TRUE(test::waitUntil([&] { return boxList()->contentList().size() == 3; }, 15000))
        << "the chosen type chosen again clears the filter";
    EXPECT_EQ(boxList()->selectedSubMenu(), std::nullopt);
}

TEST_F(SafetyBoxPageTest, AnEmptyBoxShowsNoDataWithTheComposerBelow) {
    ui::SafetyBoxPage* shownPage = openBox();
    ASSERT_NE(shownPage, nullptr);
    // State 1 goes with the visible empty view, which the next line confirms.
    EXPECT_EQ(shownPage->shownState(), 1);
    EXPECT_TRUE(shownPage->emptyView()->isVisible());
    ASSERT_NE(bar(), nullptr);
    EXPECT_TRUE(bar()->isVisible());
    // Both positions are mapped to the same page before comparing, since each widget's own
    // coordinates start at its own corner.
    EXPECT_GT(bar()->mapTo(shownPage, QPoint()).y(), shownPage->emptyView()->mapTo(shownPage, QPoint()).y());
}

namespace {

// One row of the sweep: a card value and the action that proves its effect. Rows run in the order
// they are listed and share the same notes, so a row may rely on what an earlier one left behind.
struct BoxRow {
    /// The value the card emits ("tap" and "doubleTap" for the body's taps).
    QString value;
    // Receives the running test as an argument. An ASSERT inside returns from this function alone,
    // so the remaining rows still run.
    std::function<void(SafetyBoxPageTest&)> press;
};

}  // namespace

// Every value a text box card emits (its two menus, header and the body's taps), pressed on a box
// card with its effect checked. A value offered without a row fails.
TEST_F(SafetyBoxPageTest, EveryValueABoxCardEmitsDoesWhatItSays) {
    ServedStorage storage(*service);
    storePicture("test/7/image/f1.png");
    serveBoxNote("b1", kText, "柜中文字", 1711334400);
    serveBoxNote("p1", kImage, "", 1711334300,
                 QJsonArray{QJsonObject{
                     {"id", "f1"}, {"file_id", "f1"}, {"path", "test/7/image/f1.png"}, {"type", 2}}});
    QTemporaryDir runtime;
    auto media = hublessMedia(runtime);
    ASSERT_NE(openBox(media.get()), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return boxList()->contentList().size() == 2; }, 15000));
    ASSERT_TRUE(test::waitUntil([&] { return pictureDrawn("p1"); }, 15000));
    // Polls, because the text may reach the clipboard some time after the menu choice.
    const auto clipboardHolds = [](const QString& text) {
        return test::waitUntil([&] { return QGuiApplication::clipboard()->text().contains(text); }, 15000);
    };
    const QList<BoxRow> rows{
        {"copy",
         [&](SafetyBoxPageTest& t) {
             QGuiApplication::clipboard()->clear();
             t.cardMenu("b1", "copy");
             EXPECT_TRUE(clipboardHolds(QStringLiteral("柜中文字")));
         }},
        {"copyMarkdown",
         [&](SafetyBoxPageTest& t) {
             // The row before left the same words on the clipboard, so without clearing it this
             // one would pass even if nothing were copied.
             QGuiApplication::clipboard()->clear();
             t.cardMenu("b1", "copyMarkdown");
             EXPECT_TRUE(clipboardHolds(QStringLiteral("柜中文字")));
         }},
        {"append",
         [](SafetyBoxPageTest& t) {
             t.cardMenu("b1", "append");
             QPointer<notes::AppendRecordDialogWidget> dialog = t.shownAppendDialog();
             ASSERT_NE(dialog, nullptr);
             auto* input = dialog->editor()->editorView();
             input->setFocus();
             QTest::keyClicks(input, QStringLiteral("appendwords"));
             QTest::keyClick(input, Qt::Key_Return);
             // `parent_id` ties the upload to the card it was appended to, which separates it from
             // a plain new note on the same path.
             ASSERT_TRUE(test::waitUntil(
                 [&] {
                     const auto sent = t.sentTo(QStringLiteral("/v1/vault/upload_vault_block"));
                     return std::any_of(sent.begin(), sent.end(),
                                        [](const QJsonObject& o) { return o.value("parent_id") == "b1"; });
                 },
                 15000));
             for (const QJsonObject& o : t.sentTo(QStringLiteral("/v1/vault/upload_vault_block"))) {
                 if (o.value("parent_id") == "b1") {
                     EXPECT_TRUE(sealedBody(o)) << "the record goes out sealed";
                 }
             }
             // The record has to appear inside the parent's `appendRecords`, not as a row of its
             // own, and in readable form although it left sealed.
             EXPECT_TRUE(test::waitUntil(
                 [&] {
                     const auto parent = t.shown("b1");
                     return parent && !parent->appendRecords.isEmpty() &&
                            textOf(parent->appendRecords.first()) == QStringLiteral("appendwords");
                 },
                 15000))
                 << "the record shows under the card";
             // The dialog may already have closed and been deleted after sending, and the QPointer
             // is null then.
             if (dialog) {
                 dialog->close();
             }
         }},
        {"appendFile",
         [](SafetyBoxPageTest& t) {
             QTemporaryDir files;
             const QString pdf = files.filePath("附件.pdf");
             QFile file(pdf);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("%PDF-1.4\n%%EOF\n");
             file.close();
             ChosenFilesDialog dialog;
             dialog.files = {pdf};
             FileDialogService::setInstance(&dialog);
             // `dialog` is a local object, so the service must let go of its address before it
             // dies. The guard is declared later and so runs earlier, also when an ASSERT leaves
             // the row halfway.
             const auto restore = qScopeGuard([] { FileDialogService::setInstance(nullptr); });
             const auto ops = t.boxList()->contentListVm();
             ASSERT_NE(ops, nullptr);
             // The header's "文件" under "追记": the same operation the hover item runs.
             const qsizetype before = t.sentTo(QStringLiteral("/v1/vault/upload_vault_block")).size();
             (void)ops->contentOperation(*t.shown("b1"), QStringLiteral("appendFile"), {});
             EXPECT_TRUE(test::waitUntil(
                 [&] { return t.sentTo(QStringLiteral("/v1/vault/upload_vault_block")).size() > before; },
                 15000))
                 << "the file record goes out";
             // Shows that the file was asked for through the dialog service and not taken from
             // elsewhere.
             EXPECT_FALSE(dialog.requests.isEmpty());
         }},
        {"tap",
         [](SafetyBoxPageTest& t) {
             t.click(t.body("b1"));
             QPointer<detail::ui::NoteDetailDialog> dialog = shownDetailDialog(15000);
             ASSERT_NE(dialog, nullptr) << "a tap opens the detail";
             // Closed so that the next row's clicks reach the card and not a window left over it.
             dialog->close();
         }},
        {"edit",
         [](SafetyBoxPageTest& t) {
             t.click(t.header("b1", H::edit));
             QPointer<notes::EditContent> panel = t.shownPanel();
             ASSERT_NE(panel, nullptr) << "编辑 opens the inline panel";
             panel->editorView()->setFocus();
             // Ctrl+End appends to the text instead of replacing it, so the later move-out row
             // still finds the original words in "b1".
             QTest::keyClick(panel->editorView(), Qt::Key_End, Qt::ControlModifier);
             QTest::keyClicks(panel->editorView(), QStringLiteral("editedx"));
             QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
             ASSERT_TRUE(test::waitUntil(
                 [&] {
                     return !t.service->requestsTo(QStringLiteral("/v1/vault/update_vault_block")).empty();
                 },
                 15000));
             const QJsonObject sent = t.sentTo(QStringLiteral("/v1/vault/update_vault_block")).last();
             EXPECT_TRUE(sealedBody(sent)) << QJsonDocument(sent).toJson().constData();
             EXPECT_FALSE(QJsonDocument(sent).toJson().contains(QStringLiteral("editedx").toUtf8()));
             // Waits on the decrypted note in the list, which shows the edit arriving on screen
             // without reopening the box.
             EXPECT_TRUE(test::waitUntil(
                 [&] { return t.shown("b1") && textOf(*t.shown("b1")).contains(QStringLiteral("editedx")); },
                 15000));
             EXPECT_TRUE(test::waitUntil([&] { return t.panelNow().isNull(); }, 15000));
         }},
        {"doubleTap",
         [](SafetyBoxPageTest& t) {
             // The edit row has just saved this same note. Its upload is awaited first so that the
             // double tap meets a note that is no longer being sent.
             ASSERT_TRUE(test::waitUntil(
                 [&] {
                     return t.shown("b1") && t.shown("b1")->isUploadSuccess != UploadStatusType::uploading;
                 },
                 15000))
                 << "the edit's upload settles";
             const QPoint at = t.body("b1");
             QTest::mouseDClick(t.boxView()->viewport(), Qt::LeftButton, {}, at);
             QPointer<notes::EditContent> panel = t.shownPanel();
             ASSERT_NE(panel, nullptr) << "a double tap opens the inline panel";
             QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
             EXPECT_TRUE(test::waitUntil([&] { return t.panelNow().isNull(); }, 15000));
             // Cancelling must also release the list's editing flag, beyond hiding the panel.
             EXPECT_FALSE(t.boxList()->contentListVm()->globalEditing());
         }},
        {"share",
         [](SafetyBoxPageTest& t) {
             t.click(t.header("b1", H::share));
             auto* sharePage = t.shownWidget<sharing::SharePage>();
             ASSERT_NE(sharePage, nullptr) << "分享 opens the share page";
             // Closes the window that holds the page, which also works when the page is itself the
             // window.
             sharePage->window()->close();
         }},
        // The picture menu's values, keyed "picture:" to tell them from the card menu's.
        {"picture:copy",
         [](SafetyBoxPageTest& t) {
             QGuiApplication::clipboard()->clear();
             t.pictureMenu("p1", "copy");
             EXPECT_TRUE(test::waitUntil(
                 [] {
                     // Decodes the "image/png" bytes, so it proves that this format was offered.
                     // The corner pixel identifies the stored green picture.
                     const QMimeData* data = QGuiApplication::clipboard()->mimeData();
                     const QImage image = data ? QImage::fromData(data->data("image/png"), "PNG") : QImage();
                     return !image.isNull() && image.pixelColor(0, 0) == QColor(0, 255, 0);
                 },
                 15000))
                 << "the picture is on the clipboard";
         }},
        {"picture:downOther",
         [](SafetyBoxPageTest& t) {
             QTemporaryDir folder;
             CancelledDialogs dialogs;
             // The export goes to a fresh temporary folder, so a png found there can come only
             // from this row.
             dialogs.folder = folder.path();
             FileDialogService::setInstance(&dialogs);
             const auto restore = qScopeGuard([] { FileDialogService::setInstance(nullptr); });
             t.pictureMenu("p1", "downOther");
             EXPECT_FALSE(exportedFile(folder.path(), "png").isEmpty())
                 << "the picture is saved in the folder";
         }},
        {"moveOutSafetyBox",
         [](SafetyBoxPageTest& t) {
             // Has to stay the last row: it takes "b1" out of the box, and the loop below waits
             // for "b1" before it starts a row.
             t.moreMenu("b1", "moveOutSafetyBox");
             ASSERT_TRUE(test::waitUntil(
                 [&] { return !t.sentTo(QStringLiteral("/v1/vault/update_is_vault")).isEmpty(); }, 15000));
             EXPECT_EQ(t.sentTo(QStringLiteral("/v1/vault/update_is_vault")).last().value("is_vault").toInt(),
                       0);
             EXPECT_EQ(t.boxServed("b1").value("is_vault").toInt(), 0) << "the service holds 0";
             EXPECT_TRUE(test::waitUntil([&] { return t.boxIndex("b1") < 0; }, 15000))
                 << "the box row is gone";
             // Leaving the box is half of the move. The note must also turn up on the ordinary
             // notes page with its text readable again.
             EXPECT_TRUE(test::waitUntil(
                 [&] {
                     for (const ContentBean& n : t.parts().controller->contentList()) {
                         if (n.unique_id == "b1") {
                             return textOf(n).contains(QStringLiteral("柜中文字"));
                         }
                     }
                     return false;
                 },
                 15000))
                 << "the notes page lists it with its text";
             // Repeats the comparison outside the wait so that a failure prints the text the note
             // really has.
             for (const ContentBean& n : t.parts().controller->contentList()) {
                 if (n.unique_id == "b1") {
                     EXPECT_TRUE(textOf(n).contains(QStringLiteral("柜中文字"))) << textOf(n).toStdString();
                 }
             }
         }},
    };
    QSet<QString> covered;
    for (const BoxRow& row : rows) {
        covered.insert(row.value);
    }
    // What the cards offer, read from the menus and the header themselves.
    QSet<QString> emitted{QStringLiteral("tap"), QStringLiteral("doubleTap")};
    // Both a text and a picture card are read, since their menus may differ.
    for (const QString& v :
         cardMenu("b1", {}) + moreMenu("b1", {}) + cardMenu("p1", {}) + moreMenu("p1", {})) {
        emitted.insert(v);
    }
    for (const QString& v : pictureMenu("p1", {})) {
        // The prefix keeps the picture's "copy" apart from the card's. Otherwise the card's row
        // would cover both.
        emitted.insert(QStringLiteral("picture:") + v);
    }
    const auto card = cardOf("b1");
    ASSERT_TRUE(card.has_value());
    for (const auto& a : card->actions) {
        // Translates header icons into the values they lead to. Append and copy stand for two
        // values each, so each of those needs two rows.
        switch (a.action.id) {
            case H::edit:
                emitted.insert("edit");
                break;
            case H::append:
                emitted.insert("append");
                emitted.insert("appendFile");
                break;
            case H::copy:
                emitted.insert("copy");
                emitted.insert("copyMarkdown");
                break;
            case H::share:
                emitted.insert("share");
                break;
            case H::todo:
                emitted.insert("todo");
                break;
            default:
                break;
        }
    }
    for (const QString& value : emitted) {
        EXPECT_TRUE(covered.contains(value))
            << "a box card emits \"" << value.toStdString() << "\" without a row";
    }
    for (const BoxRow& row : rows) {
        SCOPED_TRACE(row.value.toStdString());
        // A row can start while the previous one's changes are still reaching the list, so the
        // note must be listed again before it is pressed.
        ASSERT_TRUE(test::waitUntil([&] { return boxIndex("b1") >= 0; }, 15000));
        row.press(*this);
    }
    // The shell was started with the raw `media` pointer and therefore goes first. Left to the end
    // of the scope, `media` would be destroyed while the shell still existed.
    shell.reset();
    media.reset();
}

// Takes one note through the whole circle: plain on the notes page, into the box, and back out.
// The id "n1" stays the same throughout, so presence in either list can be followed by it.
TEST_F(SafetyBoxPageTest, ANoteMovedInOnTheNotesPageShowsInTheBoxAndMovesBackOut) {
    // A plain note of the user as the server keeps it.
    service->state<local::CoherentState>().notes[boxUser()]["n1"] = QJsonObject{
        {"unique_id", "n1"},
        {"type", kText},
        {"status", 1},
        {"is_vault", 0},
        {"create_time", 1720000000},
        {"update_time", 1720000000},
        {"content",
         QJsonArray{QJsonObject{{"insert", "要藏起来的"}, {"attributes", QJsonObject{{"type", "text"}}}}}}};
    ASSERT_NE(openBox(), nullptr);
    // Back to the notes page: the box locks; the move-in goes through the card's menu.
    pressRail(0);
    ASSERT_TRUE(test::waitUntil([&] { return listed().contains("n1"); }, 15000));
    notes::ui::NoteListView* notesList = parts().page->list();
    notesList->viewport()->repaint();
    // The second condition accepts a pick reported as failed when the note has already left the
    // list, which is what the pick was for.
    ASSERT_TRUE(pickFromCardMenu(notesList, int(listed().indexOf("n1")), QStringLiteral("moveInSafetyBox")) ||
                !listed().contains("n1"));
    ASSERT_TRUE(test::waitUntil([&] { return !listed().contains("n1"); }, 15000));
    // The tab must come back with the same navigator, because the helpers go on using `nav`.
    // Leaving it locked the box, hence the second unlock.
    ASSERT_EQ(openBoxTab(), nav);
    ASSERT_TRUE(unlock(nav, QStringLiteral("1234")));
    ASSERT_TRUE(test::waitUntil([&] { return boxIndex("n1") >= 0; }, 15000))
        << "the box shows the moved note";
    EXPECT_EQ(textOf(*shown("n1")), QStringLiteral("要藏起来的"));
    moreMenu("n1", "moveOutSafetyBox");
    ASSERT_TRUE(test::waitUntil([&] { return boxIndex("n1") < 0; }, 15000));
    // The result is read from the notes page, so that page is brought back first.
    pressRail(0);
    EXPECT_TRUE(test::waitUntil([&] { return listed().contains("n1"); }, 15000)) << "back on the notes page";
}

// Two routes for files in one open box. A paste follows the keyboard focus to the composer or the
// panel, and a drop goes to the list. The panel's paste is checked against the composer's count,
// so a picture taken by both would show.
TEST_F(SafetyBoxPageTest, PastesGoToTheFocusedComposerOrPanelAndDropsBecomeSealedFileNotes) {
    ServedStorage storage(*service);
    serveBoxNote("b1", kText, "柜中文字", 1711334400);
    ASSERT_NE(openBox(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return boxList()->contentList().size() == 1; }, 15000));
    // Looked up by the box's tag, which selects this composer's controller from those of the
    // session.
    notes::ContentBottomController* composer =
        shell->session().controllers().find<notes::ContentBottomController>(kSafetyBoxTag);
    ASSERT_NE(composer, nullptr);
    QImage bitmap(20, 20, QImage::Format_RGB32);
    bitmap.fill(Qt::darkBlue);
    QGuiApplication::clipboard()->setImage(bitmap);
    QWidget* input = bar()->editorView();
    input->setFocus();
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return composer->mediaController().paths().size() == 1; }, 15000))
        << "the focused composer takes the picture";

    // A PDF to drop, first while the panel is open (refused), then on the list.
    QTemporaryDir files;
    const QString pdf = files.filePath("合同.pdf");
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n%%EOF\n");
    file.close();
    // As the desktop delivers a drop: the drag enters the list's viewport, then drops there.
    const auto drop = [&](const QString& path) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        const QPointF at(boxView()->viewport()->rect().center());
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(boxView()->viewport(), &enter);
        QDropEvent event(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(boxView()->viewport(), &event);
        return enter.isAccepted() && event.isAccepted();
    };
    click(header("b1", H::edit));
    QPointer<notes::EditContent> panel = shownPanel();
    ASSERT_NE(panel, nullptr);
    panel->editorView()->setFocus();
    // The clipboard still holds the same picture, so focus is the one thing that differs from the
    // first paste.
    QTest::keyClick(panel->editorView(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(
        test::waitUntil([&] { return panel && panel->findChild<QToolButton*>("editContentTile"); }, 15000))
        << "the focused panel takes the picture";
    EXPECT_EQ(composer->mediaController().paths().size(), 1) << "the composer kept only its own";
    EXPECT_FALSE(drop(pdf)) << "nothing is taken while a panel is open";
    EXPECT_EQ(boxList()->contentList().size(), 1);
    QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
    // Drops are refused while the panel is open, so it has to be gone before the next ones.
    ASSERT_TRUE(test::waitUntil([&] { return panelNow().isNull(); }, 15000));
    QGuiApplication::clipboard()->clear();

    // A dropped PDF: a file note of the box, sealed; a folder is refused with the toast.
    test::RecordingToastNotifier toasts;
    // The folder's drop event itself is accepted. The refusal follows as a toast, and the count
    // below shows that no note was made.
    EXPECT_TRUE(drop(files.path()));
    EXPECT_TRUE(test::waitUntil([&] { return !toasts.calls.empty(); }, 15000)) << "a folder is refused";
    EXPECT_EQ(boxList()->contentList().size(), 1);
    ASSERT_TRUE(drop(pdf));
    ASSERT_TRUE(test::waitUntil([&] { return boxList()->contentList().size() == 2; }, 30000))
        << "the PDF is a box note";
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const auto sent = sentTo(QStringLiteral("/v1/vault/upload_vault_block"));
            if (sent.isEmpty()) {
                return false;
            }
            const QJsonObject body = sent.last();
            // QJsonValue::isNull() is true for an explicit null and false for a missing key, so
            // the body has to carry "attachment" and "content" as null. That is why sealedBody(),
            // which refuses the key "content" altogether, is not used here.
            return !body.value("secret_attachment").toString().isEmpty() &&
                   !body.value("nonce").toString().isEmpty() && body.value("attachment").isNull() &&
                   body.value("content").isNull();
        },
        30000))
        << "the file note goes out sealed";

    // The file's name counts as content too and must not be readable in the note table.
    EXPECT_FALSE(storedPlainly(QStringLiteral("合同.pdf")));
}

// The open box offline: the sub-menu, cards with content, the banner and the composer are drawn;
// saved for review to $VORLEN_SCREENSHOT_DIR when set (under Xvfb).
TEST_F(SafetyBoxPageTest, Screenshot) {
    serveBoxNote("s1", kText, "保险柜里的第一条：银行卡密码提示", 1711334400);
    serveBoxNote("s2", kText, "第二条：护照放在书房抽屉", 1711334500);
    ui::SafetyBoxPage* shownPage = openBox();
    ASSERT_NE(shownPage, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return boxList()->contentList().size() == 2; }, 15000));
    // Taken offline on purpose, so that the banner is part of the picture.
    network.setUp(false);
    ASSERT_TRUE(test::waitUntil([&] { return shownPage->banner()->isVisible(); }, 15000));
    // A few rounds let posted layout and paint events settle, including those that earlier ones
    // cause. User input is kept out so it cannot alter the page.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    const QImage shot = shownPage->grab().toImage();
    // Measures drawing as the number of sampled pixels that differ from the area's top left one,
    // taken as background. Every second pixel is read in both directions, so a 100 x 20 area gives
    // 50 x 10 = 500 samples. A flat area counts 0.
    const auto inkIn = [&](QRect area) {
        area = area.intersected(shot.rect());
        const QColor background = shot.pixelColor(area.topLeft());
        int ink = 0;
        for (int y = area.top(); y <= area.bottom(); y += 2) {
            for (int x = area.left(); x <= area.right(); x += 2) {
                if (shot.pixelColor(x, y) != background) {
                    ++ink;
                }
            }
        }
        return ink;
    };
    // The picture was grabbed from the page, so widget positions are mapped into the page before
    // they are used as pixel positions.
    const auto areaOf = [&](QWidget* w) { return QRect(w->mapTo(shownPage, QPoint()), w->size()); };
    EXPECT_TRUE(shownPage->subMenu()->isVisible());
    EXPECT_GT(inkIn(areaOf(shownPage->subMenu())), 20) << "the chips are drawn";
    // cardRect() is relative to the list's viewport and needs the viewport's own offset added to
    // match the grabbed picture.
    const QRect card = boxView()->cardRect(0).translated(boxView()->viewport()->mapTo(shownPage, QPoint()));
    EXPECT_GT(inkIn(card), 50) << "the card's text is drawn";
    EXPECT_GT(inkIn(areaOf(shownPage->banner())), 20) << "the offline banner is drawn";
    EXPECT_TRUE(bar()->isVisible());
    EXPECT_GT(inkIn(areaOf(bar())), 20) << "the composer is drawn";
    for (int i = 0; i < 2; ++i) {
        const QRect r = boxView()->cardRect(i).translated(boxView()->viewport()->mapTo(shownPage, QPoint()));
        // Uses a share instead of a count so that the demand scales with the card's size. Both
        // cards are checked, where the count above looked at the first alone.
        EXPECT_GT(test::shots::inkShare(shot, r), 0.02) << "card " << i << " shows its text";
    }
    EXPECT_TRUE(test::shots::saveForReview(shot, QStringLiteral("safety_box_page.png")));
    network.setUp(true);
}
