#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "left_nav/left_nav_fixture.h"
#include "notes/folders/folder_drag_drop_controller.h"
#include "notes/folders/ui/folder_section_view.h"

using namespace vorlen;

class FolderSectionViewTest : public test::FolderTreeTest {
protected:
    void SetUp() override {
        FolderTreeTest::SetUp();
        addFolder(1, 0, "Work", 0, 0, 0, 3);
        addFolder(2, 0, "Home", 1, 0, 0, 1);
        addFolder(3, 1, "Reports", 0);
        addFolder(4, 3, "2026", 0);
        startControllers();
        drag = std::make_unique<FolderDragDropController>(*tree, clock, &toasts);
        view = std::make_unique<FolderSectionView>(*section, *drag);
        view->resize(260, 400);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void TearDown() override {
        view.reset();
        drag.reset();
        FolderTreeTest::TearDown();
    }
    /// Presses on `from`'s row near its top and moves so that the dragged row's top edge stands
    /// at `fraction` of `to`'s row height.
    void dragRow(const QString& from, const QString& to, double fraction, bool release = true) {
        const QRect src = view->rowRect(from);
        const QRect dst = view->rowRect(to);
        const QPoint grab(src.center().x(), src.top() + 4);  // grabbed near its top edge
        QTest::mousePress(view.get(), Qt::LeftButton, {}, grab);
        QTest::mouseMove(view.get(), grab + QPoint(0, 20));
        const int y = dst.top() + static_cast<int>(fraction * dst.height()) + (grab.y() - src.top());
        QTest::mouseMove(view.get(), QPoint(dst.center().x(), y));
        if (release) {
            QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(dst.center().x(), y));
        }
    }
    std::unique_ptr<FolderDragDropController> drag;
    std::unique_ptr<FolderSectionView> view;
};

TEST_F(FolderSectionViewTest, ClicksSelectExpandAndCollapseTheSection) {
    EXPECT_TRUE(view->rowRect("3").isEmpty());  // collapsed at first
    QTest::mouseMove(view.get(), view->rowRect("1").center());
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->arrowRect("1").center());
    EXPECT_TRUE(tree->findFolderById("1")->expanded);
    EXPECT_FALSE(view->rowRect("3").isEmpty());
    EXPECT_TRUE(notes.calls.isEmpty());  // the arrow does not select

    QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->rowRect("3").center());
    EXPECT_EQ(notes.calls, QStringList{"filter:3"});
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->rowRect("3").center());
    EXPECT_EQ(notes.calls, (QStringList{"filter:3", "all"}));

    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(60, FolderSectionView::kTitleHeight / 2));
    EXPECT_FALSE(tree->isFolderSectionExpanded());
    EXPECT_TRUE(view->rowRect("1").isEmpty());
    EXPECT_EQ(kv->get("folder_section_expanded").toBool(true), false);
}

TEST_F(FolderSectionViewTest, DraggingARowDropsItBeforeOrIntoAnother) {
    dragRow("2", "1", 0.05);
    ASSERT_TRUE(test::waitUntil([&] { return !sock->framesOf("drag_move_folder").isEmpty(); }));
    EXPECT_EQ(sentOf("drag_move_folder").value("location").toInt(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return !drag->dragState(); }));
    EXPECT_EQ(tree->folders()[0].id, "2");

    dragRow("2", "1", 0.5);
    ASSERT_TRUE(test::waitUntil([&] { return !sock->framesOf("move_folder").isEmpty(); }));
    EXPECT_EQ(sentOf("move_folder"), (QJsonObject{{"form_id", 2}, {"to_id", 1}}));
    ASSERT_TRUE(test::waitUntil([&] { return folder(2).pid == 1; }));
}

TEST_F(FolderSectionViewTest, ADragReleasedOnItsOwnRowOrOutsideMovesNothing) {
    const QRect own = view->rowRect("2");
    QTest::mousePress(view.get(), Qt::LeftButton, {}, own.center());
    QTest::mouseMove(view.get(), own.center() + QPoint(0, 10));
    EXPECT_TRUE(drag->dragState());
    EXPECT_FALSE(drag->dropTargetId());
    QTest::mouseMove(view.get(), QPoint(100, 390));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(100, 390));
    EXPECT_FALSE(drag->dragState());
    QTest::qWait(20);
    EXPECT_TRUE(sock->framesOf("move_folder").isEmpty());
    EXPECT_TRUE(sock->framesOf("drag_move_folder").isEmpty());
    EXPECT_TRUE(toasts.calls.empty());
}

TEST_F(FolderSectionViewTest, ANoteDraggedOverARowEdgeStillLandsInside) {
    addNote("n1", 2);
    const QRect work = view->rowRect("1");
    view->noteDragMove("n1", QPoint(work.center().x(), work.top() + 1));
    EXPECT_EQ(drag->dropTargetId(), "1");
    EXPECT_EQ(drag->dropPosition(), DropPosition::inside);
    view->noteDragRelease();
    ASSERT_TRUE(test::waitUntil([&] { return !sock->framesOf("batch_move_in_or_out").isEmpty(); }));
    ASSERT_TRUE(test::waitUntil([&] { return !toasts.calls.empty(); }));
    EXPECT_TRUE(toasts.calls.back().startsWith("top|移动成功|"));
}

// Writes the left panel with a three-level tree and a drag in progress to
// $VORLEN_SCREENSHOT_DIR (run under Xvfb with QT_QPA_PLATFORM=xcb).
TEST_F(FolderSectionViewTest, Screenshot) {
    const QString dir = qEnvironmentVariable("VORLEN_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "VORLEN_SCREENSHOT_DIR not set";
    }
    tree->toggleFolderExpanded("1");
    tree->toggleFolderExpanded("3");
    section->selectFolder("4");
    dragRow("2", "3", 0.5, false);
    QTest::qWait(50);
    ASSERT_TRUE(view->grab().save(QDir(dir).filePath("left_panel_folders.png")));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, view->rowRect("3").center());
}
