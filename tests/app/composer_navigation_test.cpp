// The left navigation's folder controls pressed in the composed window against the local
// service: the move-to-folder dialog from a card's "未分类" chip and a note dragged onto a folder
// row, and the folder rows' counts as notes are sent, deleted and moved.
#include <QAbstractButton>
#include <QDir>
#include <QEnterEvent>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/notes_page_fixture.h"
#include "app/notes_page_media.h"
#include "controls/media/image_preview_window_manager.h"
#include "controls/media/ui/video_preview_page.h"
#include "editor/ui/ai_title_button.h"
#include "editor/ui/my_quill_editor.h"
#include "editor/ui/quill_toolbar.h"
#include "foundation/file_dialog_service.h"
#include "local_service/routes/editor_state.h"
#include "local_service/routes/folder_state.h"
#include "notes/cards/card_operations.h"
#include "notes/composer/append/ui/append_record_dialog_widget.h"
#include "notes/composer/append/ui/append_record_edit_widget.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/inline_edit/ui/edit_content.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/folders/ui/folder_section_view.h"
#include "notes/folders/ui/folder_select_dialog.h"
#include "notes/left_panel/ui/left_panel_view.h"
#include "notes/search/ui/heatmap_switch_button.h"
#include "notes/search/ui/list_sub_menu_view.h"
#include "notes/search/ui/note_heatmap_view.h"
#include "shell/window_hub.h"
#include "support/recording_toast_notifier.h"

using namespace vorlen;

namespace {

// Drives the composed window with synthetic mouse and key events and checks both ends of each
// action: what the window then shows, and what the local service recorded. Served notes and
// folders are put into the service's state before signIn() and start(), so the window's first load
// finds them. Effects that come back through the service are polled with waitUntil, since a check
// made straight after the click would run before the answer arrives.
class ComposerNavigationTest : public NotesPageWiringTest {
protected:
    /// Folders "甲" (10) and "乙" (11), the given served notes, signed in, the window shown and
    /// connected, the folder rows shown.
    void startWithFolders() {
        // This is a reference into the service's own state, so the pushes change what it serves.
        // The helper returns void because the fatal ASSERT macros require it; the view it finds is
        // handed over through `section`.
        auto& folders = service->state<local::FolderServiceState>().folders;
        folders.push_back(servedFolder(10, 0, 1, "甲"));
        folders.push_back(servedFolder(11, 0, 1, "乙"));
        signIn();
        start();
        ASSERT_TRUE(
            test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
        section = parts().page->leftPanel()->findChild<FolderSectionView*>();
        ASSERT_NE(section, nullptr);
        // Row rectangles are keyed by the folder id as text. A valid one for "11" shows that the
        // rows are laid out and can be clicked; a test that adds another folder waits for that row
        // itself.
        ASSERT_TRUE(test::waitUntil([&] { return section->rowRect("11").isValid(); }, 15000));
        ASSERT_TRUE(startUpSettled());
    }
    notes::ui::NoteListView* list() const { return parts().page->list(); }
    int indexOf(const QString& uid) const { return int(listed().indexOf(uid)); }
    std::optional<notes::ui::CardLayout> cardOf(const QString& uid) const {
        const int index = indexOf(uid);
        // An unlisted uid gives index -1, which ends here as an empty optional. Polling callers
        // can therefore call this while the list is still being refilled.
        if (index < 0) {
            return std::nullopt;
        }
        // Scrolling and a synchronous repaint come before the layout is read, so the rectangles
        // belong to the card as it now stands in view. The list stays scrolled afterwards, and one
        // caller uses the method for that effect alone.
        list()->scrollToNote(index);
        list()->viewport()->repaint();
        return list()->cardLayout(index);
    }
    // Card layouts are relative to the card's corner, while clicks go to the viewport. A 40 by 20
    // chip at (10, 8) in a card whose corner is (0, 300) moves to (10, 308), and its centre is
    // (29, 317). The uid must be listed, as its index is used unchecked.
    QPoint inList(const QString& uid, QRect inCard) const {
        return inCard.translated(list()->cardRect(indexOf(uid)).topLeft()).center();
    }
    /// The visible move dialog, once it shows.
    FolderSelectDialog* shownDialog() const {
        // The lambda writes `found` by reference, so the wait's own result can be dropped: null
        // after the wait means that no dialog showed in time. Dialogs that exist but are hidden
        // are passed over.
        FolderSelectDialog* found = nullptr;
        test::waitUntil(
            [&] {
                for (auto* d : shell->homeWindow()->findChildren<FolderSelectDialog*>()) {
                    if (d->isVisible()) {
                        found = d;
                    }
                }
                return found != nullptr;
            },
            15000);
        return found;
    }
    /// A "batch_move_in_or_out" request the service took with this action, folder and ids.
    bool moveSent(int action, int folderId, const QString& uniqueIds) const {
        // The whole object is compared, so key order does not matter but an additional or missing
        // key prevents a match.
        const QJsonObject wanted{{"action", action}, {"id", folderId}, {"unique_ids", uniqueIds}};
        for (const QJsonObject& f :
             service->state<local::SyncSocketState>().framesOf("batch_move_in_or_out")) {
            // The frame carries its request as JSON text inside JSON, hence the second parse. Text
            // that does not parse gives an empty object, which cannot equal `wanted`.
            if (QJsonDocument::fromJson(f.value("request").toString().toUtf8()).object() == wanted) {
                return true;
            }
        }
        return false;
    }
    /// The count the folder's row shows, after a repaint.
    qint64 rowCount(const QString& folderId) const {
        // repaint() paints before it returns, so the count is read after the row has been drawn
        // again. A folder with no shown count gives -1, which keeps it apart from a row that
        // really shows 0.
        section->repaint();
        return section->shownCount(folderId).value_or(-1);
    }
    /// Writes `text` into the composer and sends it with the return key.
    void compose(const QString& text) {
        // Looked up on each call and typed into as a user would. The method returns once the keys
        // are delivered, not once the note is taken, so callers wait on the service's accepted
        // list before composing again.
        QWidget* input = parts().page->findChild<notes::ContentBottom*>("composer")->editorView();
        input->setFocus();
        QTest::mouseClick(input, Qt::LeftButton);
        QTest::keyClicks(input, text);
        QTest::keyClick(input, Qt::Key_Return);
    }

    // Not owned here. It is set by startWithFolders() and stays null in tests that call start()
    // directly, so rowCount() may be used only after that helper.
    FolderSectionView* section = nullptr;
};

}  // namespace

TEST_F(ComposerNavigationTest, TheUnsortedChipOpensTheMoveDialogAndTheNoteMovesIntoTheChosenFolder) {
    // Served without a folder, which is what puts the "未分类" chip on its card.
    served().pullStore.push_back(servedNote("loose", "不在文件夹里", 1720000000));
    startWithFolders();
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"loose"}; }, 15000));
    // This layout is a copy from before the move. It serves to place the click; the new folder
    // name has to be read from a fresh layout later.
    const auto card = cardOf("loose");
    ASSERT_TRUE(card && card->folderName == QStringLiteral("未分类"));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, inList("loose", card->folderChip));
    FolderSelectDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    // The row is pressed first to choose the folder and the confirm button second to send that
    // choice.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->rowRect("11").center());
    QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->confirmRect().center());
    // The request, the card and the row's count are checked one after another, so a failure tells
    // whether the move was not sent, not shown on the card or not counted.
    EXPECT_TRUE(test::waitUntil([&] { return moveSent(1, 11, "loose"); }, 15000));
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // The layout is read again on each poll, because the card changes only after the move
            // has come back to the list.
            const auto moved = cardOf("loose");
            return moved && moved->folderName == QStringLiteral("乙");
        },
        15000))
        << "the card names its new folder";
    // The streamed value is evaluated only when the expectation fails, and then reports the count
    // as it stands after the timeout.
    EXPECT_TRUE(test::waitUntil([&] { return rowCount("11") == 1; }, 15000)) << rowCount("11");
}

TEST_F(ComposerNavigationTest, ANoteDraggedByItsHeaderOntoAFolderRowMovesThere) {
    served().pullStore.push_back(servedNote("dragged", "拖到文件夹里", 1720000000));
    startWithFolders();
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"dragged"}; }, 15000));
    const auto card = cardOf("dragged");
    ASSERT_TRUE(card);
    QWidget* vp = list()->viewport();
    // The drag starts on the time text in the card's header, given in viewport coordinates.
    const QPoint from = list()->cardRect(indexOf("dragged")).topLeft() + card->time.center();
    // The folder row and the list are different widgets, so the drop point is kept in global
    // coordinates and mapped back into the viewport for each event.
    const QPoint target = section->mapToGlobal(section->rowRect("10").center());
    QTest::mousePress(vp, Qt::LeftButton, {}, from);
    // Two moves are sent: the first goes 12 pixels down, beyond Qt's default drag distance of 10,
    // and the second lands on the folder row. A single jump would leave out the small movement
    // with which a real drag begins.
    for (const QPoint global : {vp->mapToGlobal(from + QPoint(0, 12)), target}) {
        // A move has no button of its own, so `button` is NoButton while `buttons` holds the left
        // one; without that it would read as a hover. The global position is passed explicitly
        // because the target lies in another widget.
        QMouseEvent move(QEvent::MouseMove, QPointF(vp->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers before it returns and goes straight to the viewport, as with a real
        // drag, where the widget that took the press keeps receiving the mouse outside its own
        // area.
        QApplication::sendEvent(vp, &move);
    }
    // The release also goes to the viewport, at the row's position expressed in the viewport's
    // coordinates.
    QTest::mouseRelease(vp, Qt::LeftButton, {}, vp->mapFromGlobal(target));
    EXPECT_TRUE(test::waitUntil([&] { return moveSent(1, 10, "dragged"); }, 15000));
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const auto moved = cardOf("dragged");
            return moved && moved->folderName == QStringLiteral("甲");
        },
        15000));
    EXPECT_TRUE(test::waitUntil([&] { return rowCount("10") == 1; }, 15000)) << rowCount("10");
}

TEST_F(ComposerNavigationTest, FolderRowsCountTheNotesTheyHoldAsNotesAreSentDeletedAndMoved) {
    // The server's stored count says 5: the rows show what the store holds.
    service->state<local::FolderServiceState>().folders.push_back(servedFolder(12, 0, 1, "丙"));
    // back() is the folder pushed just above only until startWithFolders() appends its own two, so
    // the count has to be set before that call.
    service->state<local::FolderServiceState>().folders.back().set_filesnumber(5);
    startWithFolders();
    ASSERT_TRUE(test::waitUntil([&] { return section->rowRect("12").isValid(); }, 15000));
    EXPECT_EQ(rowCount("12"), 0) << "no note is in 丙";

    // Choosing the folder makes it current, which is what places the composed notes in it. The
    // wait below matters: text sent before the change took effect would not belong to folder 10.
    QTest::mouseClick(section, Qt::LeftButton, {}, section->rowRect("10").center());
    ASSERT_TRUE(test::waitUntil([&] { return parts().controller->getCurrentFolderId() == 10; }, 15000));
    compose(QStringLiteral("one"));
    // The first note must be accepted before the second is typed, so that the two sends stay apart
    // and the accepted list grows from 1 to 2.
    ASSERT_TRUE(test::waitUntil([&] { return served().accepted.size() == 1; }, 15000));
    compose(QStringLiteral("two"));
    ASSERT_TRUE(test::waitUntil([&] { return served().accepted.size() == 2; }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return rowCount("10") == 2; }, 15000)) << rowCount("10");
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000));

    // Both uids are copied while the two notes are still listed, since listed() changes with the
    // delete. The row for folder 10 then goes from 2 to 1 by the delete and to 0 by the move,
    // which brings folder 11 to 1.
    const QString deleted = listed().first();
    const QString kept = listed().last();
    // Called for its scroll and repaint: the card has to be in view before the context menu is
    // opened at its centre.
    cardOf(deleted);
    contextMenuAt(list(), list()->cardRect(indexOf(deleted)).center(), "delete");
    ASSERT_TRUE(test::waitUntil([&] { return !listed().contains(deleted); }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return rowCount("10") == 1; }, 15000)) << rowCount("10");

    // The header's more menu, "移动到文件夹".
    const auto keptCard = cardOf(kept);
    // Read after the delete, because the remaining card may have moved up and an earlier layout
    // could place the click wrongly.
    ASSERT_TRUE(keptCard);
    chooseFromPopup(
        [&] { QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, inList(kept, keptCard->more)); },
        "moveToFolder");
    FolderSelectDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->rowRect("11").center());
    QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->confirmRect().center());
    ASSERT_TRUE(test::waitUntil([&] { return moveSent(1, 11, kept); }, 15000));
    // Both counts sit in one condition so that they must hold at the same moment: the note has
    // left one row and is counted once in the other.
    EXPECT_TRUE(test::waitUntil([&] { return rowCount("10") == 0 && rowCount("11") == 1; }, 15000))
        << rowCount("10") << " " << rowCount("11");
}

TEST_F(ComposerNavigationTest, AHeatmapDayMakesTheComposerCompactAndTheTopBarsHoverShowsTheSubMenusControl) {
    // Stamped with the current time so that the note belongs to today's square, which the test
    // presses later.
    served().pullStore.push_back(servedNote("today", "今天的", QDateTime::currentSecsSinceEpoch()));
    startWithFolders();
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"today"}; }, 15000));
    auto* menu = parts().page->findChild<notes::ListSubMenuView*>("listSubMenu");
    ASSERT_NE(menu, nullptr);
    auto* composer = parts().page->findChild<notes::ContentBottom*>("composer");
    ASSERT_NE(composer, nullptr);
    EXPECT_FALSE(composer->isCompact());

    // The top bar's hover shows the sub-menu's expand control; leaving it hides it again.
    QWidget* bar = parts().page->findChild<QWidget*>("notesTopBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(menu->toggleButton()->isVisible());
    // The bar's centre in its own coordinates. The enter event needs the same point three times:
    // local, in the window and global.
    const QPointF inside(bar->width() / 2.0, bar->height() / 2.0);
    QEnterEvent enter(inside, bar->mapTo(bar->window(), inside), bar->mapToGlobal(inside));
    // The hover events are delivered synchronously, so the control's visibility can be checked on
    // the next line without waiting.
    QApplication::sendEvent(bar, &enter);
    EXPECT_TRUE(menu->toggleButton()->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar, &leave);
    EXPECT_FALSE(menu->toggleButton()->isVisible());

    // Today's square in the heatmap chooses the day: the composer turns compact.
    QTest::mouseClick(menu->heatmapSwitch(), Qt::LeftButton);
    auto* heatmap = parts().page->findChild<notes::NoteHeatmapView*>("noteHeatmap");
    ASSERT_NE(heatmap, nullptr);
    const QDate today = QDate::currentDate();
    // The square is pressed only once the heatmap is visible and fully open, today's cell has a
    // colour and it lies inside the grid. Before that, cellRect() could give a point that is still
    // moving or out of sight.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return heatmap->isVisible() && heatmap->openness() >= 1.0 &&
                   heatmap->cellColor(today).alpha() > 0 &&
                   heatmap->gridRect().contains(heatmap->cellRect(today));
        },
        15000));
    QTest::mouseClick(heatmap, Qt::LeftButton, {}, heatmap->cellRect(today).center());
    // calendarDay() is empty while no day is chosen, and an empty optional does not equal a date,
    // so this holds only once today is selected.
    ASSERT_TRUE(test::waitUntil([&] { return parts().controller->calendarDay() == today; }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return composer->isCompact(); }, 15000));
    EXPECT_EQ(composer->inputHeight(), notes::ContentBottom::kCompactHeight);
    // Turning the heatmap off clears the day: the composer takes its height again.
    QTest::mouseClick(menu->heatmapSwitch(), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return !parts().controller->calendarDay(); }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return !composer->isCompact(); }, 15000));
}

namespace {

/// The picked media's first tile in the home composer's strip once it shows, else null.
QToolButton* composerTile(const NotesPageParts& parts) {
    auto* bar = parts.page->findChild<notes::ContentBottom*>("composer");
    QToolButton* tile = nullptr;
    test::waitUntil(
        [&] {
            // Looked up again on each poll, because the strip has no such tile until the picked
            // file has been taken in.
            tile = bar->mediaStrip()->findChild<QToolButton*>("thumb0");
            return tile && tile->isVisible();
        },
        15000);
    return tile;
}

}  // namespace

TEST_F(ComposerNavigationTest, APickedVideosTileInTheHomeComposerOpensTheVideoPage) {
    QTemporaryDir files;
    const QString clip = files.filePath("clip.mp4");
    ASSERT_TRUE(writeRedThenBlueClip(clip));
    QTemporaryDir runtime;
    // The shell is built with extras taken from this object, so it has to outlive the shell. The
    // fixture holds the shell beyond this test body, which is why both are released by hand at the
    // end.
    auto media = hublessMedia(runtime);
    signIn();
    start([&](AppShell& s) { return media->extras(s); });
    ChosenFilesDialog dialog;
    dialog.files = {clip};
    // The service is pointed at an object on this test's stack. It is set before the album button
    // is pressed, so the press gets `clip` from it, and cleared before `dialog` goes out of scope.
    FileDialogService::setInstance(&dialog);
    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    QTest::mouseClick(bar->findChild<QToolButton*>("albumButton"), Qt::LeftButton);
    QToolButton* tile = composerTile(parts());
    ASSERT_NE(tile, nullptr) << "the video's frame is in the composer's strip";
    // A visible tile and a video registered in the composer are two separate conditions, and the
    // click waits for both.
    ASSERT_TRUE(test::waitUntil([&] { return parts().composer->videoPicked(); }, 15000));
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil(
        [&] { return shell->homeWindow()->findChild<controls::VideoPreviewPage*>() != nullptr; }, 15000))
        << "the video page stands over the window";
    // The expectation above does not stop the test, so the page may be absent here. An open one is
    // closed before the shell is torn down.
    if (auto* page = shell->homeWindow()->findChild<controls::VideoPreviewPage*>()) {
        page->close();
    }
    FileDialogService::setInstance(nullptr);
    // The order matters: the shell uses what `media` supplied, so it goes first.
    shell.reset();
    media.reset();
}

// A picked picture's tile starts the real preview window over a hub whose sub-windows are the
// built program.
TEST_F(ComposerNavigationTest, APickedPicturesTileInTheHomeComposerOpensThePreviewWindow) {
    const QString program =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../vorlen_desktop");
    // Without the program there is nothing for the hub to start, so the test is skipped instead of
    // failing.
    if (!QFileInfo::exists(program)) {
        GTEST_SKIP() << "the program is not built";
    }
    QTemporaryDir files;
    QImage img(120, 90, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    const QString picture = files.filePath("picked.png");
    ASSERT_TRUE(img.save(picture));
    QTemporaryDir runtime;
    // Declared before `media`, which keeps a pointer to it, so that the hub is destroyed after its
    // user.
    WindowHub hub({runtime.path() + "/vorlen", program, 3000});
    QList<qint64> connected;
    QObject::connect(&hub, &WindowHub::windowConnected, [&](qint64 id) { connected << id; });
    // The size callback answers a fixed 1920 by 1080, so the result does not depend on the
    // machine's own screen.
    auto media = std::make_unique<NotesPageMedia>(
        NotesPageMedia::Deps{&hub, [] { return QSizeF(1920, 1080); }, runtime.path() + "/pictures"});
    // The hub must be listening before any preview is opened, since the started program connects
    // back to it.
    ASSERT_TRUE(hub.listen().ok());
    signIn();
    start([&](AppShell& s) { return media->extras(s); });
    ChosenFilesDialog dialog;
    dialog.files = {picture};
    FileDialogService::setInstance(&dialog);
    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    QTest::mouseClick(bar->findChild<QToolButton*>("albumButton"), Qt::LeftButton);
    QToolButton* tile = composerTile(parts());
    ASSERT_NE(tile, nullptr) << "the picked picture is in the composer's strip";
    QTest::mouseClick(tile, Qt::LeftButton);
    // The two waits run in turn: first for a connection to the hub, then for the manager to hold a
    // window id. If the first times out, the second is not tried.
    EXPECT_TRUE(test::waitUntil([&] { return !connected.isEmpty(); }, 20000) &&
                test::waitUntil([&] { return media->previewManager()->windowId().has_value(); }, 15000))
        << "the preview window started and proved itself on the hub";
    // The sub-windows are separate processes, so each is closed and its callback awaited before
    // the hub goes. `closed` lives for one turn of the loop, so the wait belongs inside it.
    for (const qint64 id : hub.getAllSubWindowIds()) {
        bool closed = false;
        hub.closeWindow(id, [&] { closed = true; });
        EXPECT_TRUE(test::waitUntil([&] { return closed; }, 15000));
    }
    FileDialogService::setInstance(nullptr);
    shell.reset();
    media.reset();
}

namespace {

/// Types `word` at the end of `input`, selects it with the keyboard and presses bold in `toolbar`.
bool typeInBold(QWidget* input, editor::MyQuillToolbar* toolbar, const QString& word) {
    // A missing toolbar and a toolbar without a bold button end alike in false, before any key is
    // typed.
    editor::ToolbarButton* bold = toolbar ? toolbar->barButton(editor::ToolbarButtonType::bold) : nullptr;
    if (!bold) {
        return false;
    }
    input->setFocus();
    // Ctrl+End puts the cursor after the existing text, so "plain" becomes "plain strong". The
    // leading space keeps the new word apart from the old one.
    QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(input, " " + word);
    // One Shift+Left for each character: six for "strong". The space before it stays unselected,
    // so the bold run is exactly the word that postedInBold() looks for.
    for (qsizetype i = 0; i < word.size(); ++i) {
        QTest::keyClick(input, Qt::Key_Left, Qt::ShiftModifier);
    }
    QTest::mouseClick(bold, Qt::LeftButton);
    // Pressing the toolbar may take the focus away, so it is given back. Ctrl+End then drops the
    // selection, so that later keys do not act on the bold word.
    input->setFocus();
    QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
    return true;
}

/// A note the service took whose Delta carries `word` in bold.
bool postedInBold(const QList<local::NoteServiceState::Accepted>& accepted, const QString& word) {
    for (const auto& a : accepted) {
        // Missing or mistyped JSON reads as an empty array or object and simply does not match.
        for (const QJsonValue& op : a.json.value("content").toArray()) {
            const QJsonObject o = op.toObject();
            // The bold run must be the word alone: {"insert":"strong","attributes":{"bold":true}}
            // matches, while " strong" with its space or an unformatted "plain strong" does not.
            if (o.value("insert").toString() == word &&
                o.value("attributes").toObject().value("bold").toBool()) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

TEST_F(ComposerNavigationTest, BoldFromTheHomeComposersToolbarReachesThePostedNote) {
    signIn();
    start();
    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    ASSERT_NE(bar->formattingToolbar(), nullptr);
    QWidget* input = bar->editorView();
    QTest::mouseClick(input, Qt::LeftButton);
    QTest::keyClicks(input, QStringLiteral("plain"));
    ASSERT_TRUE(typeInBold(input, bar->formattingToolbar(), "strong")) << "bold stands in the bar";
    QTest::keyClick(input, Qt::Key_Return);
    // Fatal on purpose: the failure message below calls last() on this list, which requires at
    // least one entry.
    ASSERT_TRUE(test::waitUntil([&] { return !served().accepted.isEmpty(); }, 15000));
    EXPECT_TRUE(postedInBold(served().accepted, "strong"))
        << QJsonDocument(served().accepted.last().json).toJson(QJsonDocument::Compact).toStdString();
}

TEST_F(ComposerNavigationTest, BoldFromTheInlineEditPanelsToolbarReachesTheSavedEdit) {
    served().pullStore.push_back(servedNote("e1", "draft line", 1720000000));
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                      headerAction(notes::cards::HeaderActionId::edit));
    // A QPointer turns null if the panel is destroyed, so the assertion below also covers a panel
    // that has gone.
    const QPointer<notes::EditContent> panel = shownInlineEditPanel(*list());
    ASSERT_TRUE(panel);
    ASSERT_TRUE(typeInBold(panel->editorView(), panel->formattingToolbar(), "strong"));
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    // The served note sits in pullStore and not in `accepted`, so a match can come only from the
    // saved edit.
    EXPECT_TRUE(test::waitUntil([&] { return postedInBold(served().accepted, "strong"); }, 15000));
}

TEST_F(ComposerNavigationTest, BoldFromTheAppendEditorsToolbarReachesThePostedRecord) {
    served().pullStore.push_back(servedNote("p1", "parent note", 1720000000));
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
    // The append operation is called directly instead of through a menu. first() needs a non-empty
    // list, hence the wait for one listed note above.
    parts().operations->contentOperation(parts().controller->contentList().first(), "append", 0);
    // Sending may close and delete the dialog, so it is held by a QPointer and tested again before
    // the final done().
    QPointer<notes::AppendRecordDialogWidget> shown = shownAppendDialog();
    ASSERT_NE(shown, nullptr);
    notes::AppendRecordEditWidget* editor = shown->editor();
    ASSERT_NE(editor, nullptr);
    QTest::mouseClick(editor->editorView(), Qt::LeftButton);
    QTest::keyClicks(editor->editorView(), QStringLiteral("record"));
    ASSERT_TRUE(typeInBold(editor->editorView(), editor->formattingToolbar(), "strong"));
    QTest::mouseClick(editor->findChild<QToolButton*>("appendRecordSend"), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return postedInBold(served().accepted, "strong"); }, 15000));
    if (shown) {
        shown->done(QDialog::Rejected);
    }
}

TEST_F(ComposerNavigationTest, AiTitleInTheHomeComposerFillsTheTitleFromTheService) {
    signIn();
    start();
    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    ASSERT_NE(bar->aiTitleButton(), nullptr);
    QWidget* input = bar->editorView();
    input->setFocus();
    QTest::mouseClick(input, Qt::LeftButton);
    QTest::keyClicks(input, QStringLiteral("weekly meeting notes about the plan"));
    QTest::mouseClick(bar->aiTitleButton(), Qt::LeftButton);
    // Waiting for the request separately tells a press that asked nothing from an answer that did
    // not reach the text.
    ASSERT_TRUE(
        test::waitUntil([&] { return !service->requestsTo("/v1/block/generate-title").empty(); }, 15000));
    // The expected title "weekly m" is the first eight characters of the typed text, and the
    // newline shows that it stands as a line of its own above the body.
    EXPECT_TRUE(test::waitUntil(
        [&] { return parts().composer->document().plainText().startsWith(QStringLiteral("weekly m\n")); },
        15000))
        << parts().composer->document().plainText().toStdString();
}

TEST_F(ComposerNavigationTest, ARefusedAiTitleLeavesTheTextAsItWasWithTheRefusalsToast) {
    // Set before the window starts, so the title request is answered with this code.
    service->state<local::EditorServiceState>().titleCode = 500;
    signIn();
    start();
    test::RecordingToastNotifier toasts;  // after the shell's own
    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    QWidget* input = bar->editorView();
    input->setFocus();
    QTest::mouseClick(input, Qt::LeftButton);
    QTest::keyClicks(input, QStringLiteral("weekly meeting notes about the plan"));
    // Taken from the document after typing, not from the typed literal, so whatever line ending
    // the document adds is on both sides of the comparison.
    const QString before = parts().composer->document().plainText();
    QTest::mouseClick(bar->aiTitleButton(), Qt::LeftButton);
    // The toast shows that the refusal has arrived. Comparing the text before that would pass even
    // if the answer were about to change it.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return std::any_of(toasts.calls.begin(), toasts.calls.end(), [](const QString& c) {
                return c.contains(QStringLiteral("标题生成服务繁忙"));
            });
        },
        15000))
        << QStringList(toasts.calls.begin(), toasts.calls.end()).join('|').toStdString();
    EXPECT_EQ(parts().composer->document().plainText(), before);
}
