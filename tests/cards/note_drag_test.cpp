// Dragging a note by its card's header onto a folder of the left panel: the real painted list
// beside the real folder section, its tree controller and the sync socket of the local service.
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTest>

#include "editor/ui/cached_note_documents.h"
#include "left_nav/left_nav_fixture.h"
#include "notes/folders/folder_drag_drop_controller.h"
#include "notes/folders/ui/folder_section_view.h"
#include "notes/ui/card_media_blocks.h"
#include "notes/ui/note_list_view.h"
#include "support/service_round_trip.h"

using namespace vorlen;
using namespace vorlen::notes::ui;

namespace {

// `id` and `unique_id` are the same, so the uid a drag reports is the one the test stored on the
// service. A `vault` other than 0 marks the note as one that must not be dragged.
ContentBean listedNote(const QString& uid, qint64 vault = 0) {
    ContentBean n;
    n.id = uid;
    n.unique_id = uid;
    n.type = QStringLiteral("text");
    n.status = 1;
    n.isVault = vault;
    n.create_time = 1720000000;
    n.update_time = 1720000000;
    ContentItem text;
    text.insert = QStringLiteral("拖到文件夹里\n");
    n.content = ContentList{text};
    return n;
}

// Puts the note list and the folder section side by side in one window. A drag starts in the
// list's viewport, reaches the folder view through the two drag callbacks, is tracked by `drag`,
// and ends as a frame on the sync socket. The list shows `shown`, not the service's notes, so "n1"
// exists in both under one uid.
class NoteDragTest : public test::FolderTreeTest {
protected:
    void SetUp() override {
        FolderTreeTest::SetUp();
        addFolder(1, 0, "Work", 0, 0, 0, 0);
        addFolder(2, 0, "Home", 1, 0, 0, 0);
        addNote("n1", 0);
        startControllers();
        drag = std::make_unique<FolderDragDropController>(*tree, clock, &toasts);
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        auto* row = new QHBoxLayout(window.get());
        row->setContentsMargins(0, 0, 0, 0);
        // The window owns both views through its layout; the raw pointers kept here are valid
        // until TearDown() resets it.
        folderView = new FolderSectionView(*section, *drag);
        folderView->setFixedWidth(260);
        row->addWidget(folderView);
        NoteListViewDeps d;
        // The list reads `shown` through this pointer, so a test that replaces its contents must
        // call reload() afterwards.
        d.notes = [this] { return &shown; };
        d.clock = &clock;
        d.documents = &documents;
        d.media = &media;
        // As the notes page hands the pointer to the panel's folder section.
        d.noteDragMove = [this](const QString& uid, QPoint global) {
            folderView->noteDragMove(uid, folderView->mapFromGlobal(global));
        };
        d.noteDragRelease = [this] { folderView->noteDragRelease(); };
        list = new NoteListView(std::move(d));
        row->addWidget(list, 1);
        window->show();
        // Drags use screen positions, which count only once the window is really on the screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        // The folder view holds a reference to `drag`, and `drag` holds one to the tree, so the
        // window goes first, then `drag`, then the base fixture.
        window.reset();
        drag.reset();
        FolderTreeTest::TearDown();
    }
    /// Presses on the card's header (its time), moves by a few pixels, then to `target` (global).
    void dragHeaderTo(int index, QPoint target, bool release = true) {
        list->viewport()->repaint();
        QWidget* vp = list->viewport();
        // The layout's time rectangle is relative to the card, hence the card's corner is added to
        // reach a viewport position.
        const QPoint from = list->cardRect(index).topLeft() + list->cardLayout(index)->time.center();
        QTest::mousePress(vp, Qt::LeftButton, {}, from);
        // The first move goes 12 pixels down, to turn the press into a drag, and the second jumps
        // straight to the target.
        for (const QPoint global : {vp->mapToGlobal(from + QPoint(0, 12)), target}) {
            // A move has no button of its own but reports the left one as held. The target may lie
            // outside the viewport, so the local position can be negative; the global one is what
            // the folder panel converts for itself.
            QMouseEvent move(QEvent::MouseMove, QPointF(vp->mapFromGlobal(global)), QPointF(global),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(vp, &move);
        }
        // With `release` false the button stays down so that the caller can look at the drag
        // midway. The caller then has to send the release.
        if (release) {
            QTest::mouseRelease(vp, Qt::LeftButton, {}, vp->mapFromGlobal(target));
        }
    }
    QPoint rowCentre(const QString& folderId) const {
        return folderView->mapToGlobal(folderView->rowRect(folderId).center());
    }

    std::unique_ptr<FolderDragDropController> drag;
    std::unique_ptr<QWidget> window;
    FolderSectionView* folderView = nullptr;
    NoteListView* list = nullptr;
    editor::CachedNoteDocuments documents;
    PlaceholderMediaBlocks media;
    QList<ContentBean> shown{listedNote("n1")};
};

}  // namespace

TEST_F(NoteDragTest, AHeaderDraggedOntoAFolderMovesTheNoteIntoIt) {
    dragHeaderTo(0, rowCentre("1"), false);
    QWidget* picture = list->dragFeedback();
    ASSERT_NE(picture, nullptr) << "the drag picture follows the pointer";
    // The picture's inner point (25, 25) must sit on the pointer, so its corner lies 25 pixels
    // left of and above it.
    EXPECT_EQ(picture->mapToGlobal(QPoint(25, 25)), rowCentre("1")) << "centred on the pointer";
    EXPECT_EQ(drag->dropTargetId(), "1") << "the folder under the pointer is the target";
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {},
                        list->viewport()->mapFromGlobal(rowCentre("1")));
    EXPECT_EQ(list->dragFeedback(), nullptr);
    // The release ends the drag at once, but the frame travels over a real socket, so it has to be
    // waited for.
    ASSERT_TRUE(test::waitUntil([&] { return !sock->framesOf("batch_move_in_or_out").isEmpty(); }));
    const QJsonObject sent = sentOf("batch_move_in_or_out");
    EXPECT_EQ(sent.value("id").toInt(), 1);
    EXPECT_EQ(sent.value("action").toInt(), 1);
    EXPECT_EQ(sent.value("unique_ids").toString(), "n1");
    // A frame received is not yet a note moved, so the stored folder is awaited separately; it
    // goes from 0 to 1.
    ASSERT_TRUE(test::waitUntil([&] { return noteState("n1").value("folder_id").toInt() == 1; }));
}

TEST_F(NoteDragTest, ADropOutsideTheFoldersOrAVaultNotesHeaderMovesNothing) {
    dragHeaderTo(0, list->viewport()->mapToGlobal(QPoint(200, 300)));
    EXPECT_FALSE(drag->dragState()) << "released over the list: the drag ends";
    EXPECT_EQ(list->dragFeedback(), nullptr);

    // The vault note takes the place of "n1", so the next drag starts on its header at index 0.
    shown = {listedNote("v1", 1)};
    list->reload();
    // The button stays down so that the missing picture is seen during the drag; after a release
    // it would be gone for any note.
    dragHeaderTo(0, rowCentre("1"), false);
    EXPECT_EQ(list->dragFeedback(), nullptr) << "a safety-box note is not dragged";
    EXPECT_FALSE(drag->dragState());
    // The release still lands on a folder, the one place where a drop could cause a move.
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {},
                        list->viewport()->mapFromGlobal(rowCentre("1")));
    ASSERT_TRUE(test::settleWithService(*service));  // a move sent by the release has arrived
    EXPECT_TRUE(sock->framesOf("batch_move_in_or_out").isEmpty());
}
