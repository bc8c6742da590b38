/*
 * Tests where a dragged folder or note may land and what a drop sends to the service. A plain rule
 * turns a vertical position into above, inside or below; the controller then goes through
 * startDrag, setDropTarget and handleDrop, and the tests compare the frames sent, the local tree
 * and the toasts. In the drops tested here the drag state is cleared whether the move succeeds, is
 * refused or has no target.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "left_nav/left_nav_fixture.h"
#include "notes/folders/drop_position.h"
#include "notes/folders/folder_drag_drop_controller.h"

using namespace vorlen;

// Both borders count as inside. For a row at 300 that is 40 high, 0.09 gives 303.6 and is above,
// 0.1 gives 304 and 0.9 gives 336, both inside, and 0.91 gives 336.4 and is below. Positions
// outside the row still resolve to the nearer side.
TEST(DropPositionRule, TenthsOfTheRowDecideTheSide) {
    struct Case {
        double fraction;
        DropPosition expected;
    };
    const Case cases[] = {{-0.5, DropPosition::above}, {0.0, DropPosition::above},
                          {0.09, DropPosition::above}, {0.1, DropPosition::inside},
                          {0.5, DropPosition::inside}, {0.9, DropPosition::inside},
                          {0.91, DropPosition::below}, {1.5, DropPosition::below}};
    const double top = 300;
    const double height = 40;
    for (const auto& c : cases) {
        EXPECT_EQ(dropPositionFor(top + c.fraction * height, top, height), c.expected) << c.fraction;
    }
}

class DragDropTest : public test::FolderTreeTest {
protected:
    void SetUp() override {
        // The base fixture comes first, as the folders and the drag controller build on its tree,
        // clock and toasts.
        FolderTreeTest::SetUp();
        addFolder(1, 0, "A", 0, 0, 0, 1);
        addFolder(2, 0, "B", 1);
        addFolder(3, 1, "A1");
        addNote("n1", 1);
        startControllers();
        drag = std::make_unique<FolderDragDropController>(*tree, clock, &toasts);
    }
    void TearDown() override {
        // Released before the base fixture tears down the tree that the controller was given by
        // reference.
        drag.reset();
        FolderTreeTest::TearDown();
    }
    // startDrag takes either a note's id or a copy of a folder, and the argument's type decides
    // which kind of drag begins.
    void dragFolder(const QString& id) {
        drag->startDrag(FolderDragDropController::draggedCopy(*tree->findFolderById(id), 0));
    }
    std::unique_ptr<FolderDragDropController> drag;
};

TEST_F(DragDropTest, RepeatedHoverUpdatesAreThrottledLongerForFolders) {
    struct Case {
        bool note;
        qint64 gapMs;
        int expectedRefreshes;
    };
    // These cases bracket the limits: a note's repeat is swallowed at 49 ms and passes at 60,
    // while a folder's is swallowed at 60 and passes at 100.
    const Case cases[] = {{false, 60, 1}, {false, 100, 2}, {true, 60, 2}, {true, 49, 1}};
    for (const auto& c : cases) {
        if (c.note) {
            drag->startDrag(QStringLiteral("n1"));
        } else {
            dragFolder("2");
        }
        int refreshes = 0;
        auto conn =
            QObject::connect(drag.get(), &FolderDragDropController::updated, [&](const QStringList& ids) {
                refreshes += ids == QStringList{FolderDragDropController::kRefreshId} ? 1 : 0;
            });
        drag->setDropTarget("1", DropPosition::inside);
        clock.advance(c.gapMs);
        // Same target and same position as before, so the only thing that can let this update
        // through is the time elapsed.
        drag->setDropTarget("1", DropPosition::inside);
        EXPECT_EQ(refreshes, c.expectedRefreshes) << c.note << " " << c.gapMs;
        // The lambda refers to this round's counter, so it must be disconnected before the counter
        // goes out of scope.
        QObject::disconnect(conn);
        drag->endDrag();
    }
}

TEST_F(DragDropTest, NotesLandOnlyInsideAFolder) {
    drag->startDrag(QStringLiteral("n1"));
    // A note has no order among folders, so a position beside a row sets no target.
    drag->setDropTarget("2", DropPosition::above);
    EXPECT_FALSE(drag->dropTargetId());
    drag->setDropTarget("2", DropPosition::inside);
    drag->setDropTarget("2", DropPosition::below);  // leaving through the edge drops the target
    EXPECT_FALSE(drag->dropTargetId());
    drag->setDropTarget("2", DropPosition::inside);
    EXPECT_EQ(drag->dropTargetId(), "2");

    ASSERT_TRUE(test::runTask(drag->handleDrop()));
    EXPECT_EQ(sentOf("batch_move_in_or_out"), (QJsonObject{{"id", 2}, {"action", 1}, {"unique_ids", "n1"}}));
    // The local counts follow the move: A, which held n1, ends at 0 and B at 1.
    EXPECT_EQ(tree->findFolderById("1")->count, 0);
    EXPECT_EQ(tree->findFolderById("2")->count, 1);
    ASSERT_FALSE(toasts.calls.empty());
    EXPECT_TRUE(toasts.calls.back().startsWith("top|移动成功|"));
    EXPECT_FALSE(drag->dragState());
}

// The id cannot be turned into a number, so the drop fails with a toast before a frame is sent,
// and the drag still ends.
TEST_F(DragDropTest, ANoteOnANonNumericTargetIsRefusedWithoutSending) {
    drag->startDrag(QStringLiteral("n1"));
    drag->setDropTarget("x1", DropPosition::inside);
    EXPECT_FALSE(test::runTask(drag->handleDrop()));
    ASSERT_EQ(toasts.calls.size(), 1u);
    EXPECT_TRUE(toasts.calls[0].startsWith("top|移动笔记失败: 无效的目标文件夹ID|"));
    EXPECT_TRUE(sock->framesOf("batch_move_in_or_out").isEmpty());
    EXPECT_FALSE(drag->dragState());
}

TEST_F(DragDropTest, FolderDropsMoveBeforeIntoOrAfterTheTarget) {
    dragFolder("2");
    drag->setDropTarget("1", DropPosition::above);
    ASSERT_TRUE(test::runTask(drag->handleDrop()));
    // The location counts from 1: B dropped above A becomes the first folder, index 0 in the tree
    // and location 1 in the frame.
    EXPECT_EQ(sentOf("drag_move_folder").value("location").toInt(), 1);
    EXPECT_EQ(tree->folders()[0].id, "2");

    dragFolder("2");
    drag->setDropTarget("1", DropPosition::inside);
    ASSERT_TRUE(test::runTask(drag->handleDrop()));
    // Dropping inside changes the parent and uses a different frame from reordering, one with a
    // target id and no location.
    EXPECT_EQ(sentOf("move_folder"), (QJsonObject{{"form_id", 2}, {"to_id", 1}}));
    EXPECT_EQ(folder(2).pid, 1);
    EXPECT_EQ(tree->highlightedFolderId(), "2");
}

// Folder 3 is a child of folder 1, so this move would make a loop in the tree. It is refused
// locally: one toast, no frame, and the parent unchanged.
TEST_F(DragDropTest, AFolderIntoItsOwnSubfolderToastsThePrefixOnce) {
    dragFolder("1");
    drag->setDropTarget("3", DropPosition::inside);
    EXPECT_FALSE(test::runTask(drag->handleDrop()));
    ASSERT_EQ(toasts.calls.size(), 1u);
    EXPECT_TRUE(toasts.calls[0].startsWith("top|移动文件夹失败: 不能将文件夹移动到其子文件夹中|"));
    EXPECT_TRUE(sock->framesOf("move_folder").isEmpty());
    EXPECT_EQ(folder(1).pid, 0);
}

TEST_F(DragDropTest, ADropWithoutTargetEndsTheDragQuietly) {
    dragFolder("2");
    EXPECT_TRUE(drag->dragState());
    EXPECT_FALSE(test::runTask(drag->handleDrop()));
    EXPECT_FALSE(drag->dragState());
    // Ending a drag that is already over must be harmless, since both the drop and the source can
    // end it.
    drag->endDrag();  // the source's own end after an unaccepted drop
    EXPECT_FALSE(drag->dragState());
    EXPECT_TRUE(toasts.calls.empty());
}
