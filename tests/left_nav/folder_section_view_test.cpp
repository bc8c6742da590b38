/*
 * Exercises the folder section as a painted widget: clicks, row dragging, the row menu, the name
 * box, the delete dialog and the tooltips. Rows are not child widgets, so the tests ask the view
 * for the rectangles of rows, arrows and buttons and send mouse events to those points. Effects
 * are then read from the tree, the frames sent to the service and the toasts, usually after a wait
 * because operations finish asynchronously. A second fixture adds the menu steps and turns
 * animations off.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "controls/ui/affirm_dialog_widget.h"
#include "controls/ui/tooltips.h"
#include "support/widgets/drop_menus.h"

#include "left_nav/left_nav_fixture.h"
#include "notes/folders/folder_drag_drop_controller.h"
#include "notes/folders/ui/folder_name_box.h"
#include "notes/folders/ui/folder_section_view.h"
#include "support/screenshot_checks.h"
#include "support/test_support.h"

using namespace vorlen;

class FolderSectionViewTest : public test::FolderTreeTest {
protected:
    // Builds Work > Reports > 2026 as a three-level chain, with Home as a second root. The
    // controllers start after the folders are added, and the view comes last because it is built
    // on both the section and the drag controller.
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
        // Torn down in the reverse order of creation: the view refers to the drag controller,
        // which in turn refers to the base fixture's tree.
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
        // A first move of 20 pixels gets the drag under way before the pointer goes to the target
        // row.
        QTest::mouseMove(view.get(), grab + QPoint(0, 20));
        // The drop is judged by the dragged row's top edge, so the grab offset of 4 is added to
        // the pointer. For a target at 100 that is 40 high, a fraction of 0.5 puts the pointer at
        // 100 + 20 + 4 = 124 and the row's edge at 120.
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
    // An empty rectangle means the row is not shown; here its parent is still collapsed.
    EXPECT_TRUE(view->rowRect("3").isEmpty());  // collapsed at first
    QTest::mouseMove(view.get(), view->rowRect("1").center());
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->arrowRect("1").center());
    EXPECT_TRUE(tree->findFolderById("1")->expanded);
    EXPECT_FALSE(view->rowRect("3").isEmpty());
    EXPECT_TRUE(notes.calls.isEmpty());  // the arrow does not select

    QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->rowRect("3").center());
    EXPECT_EQ(notes.calls, QStringList{"filter:3"});
    // Clicking the selected folder again clears the filter and goes back to all notes.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->rowRect("3").center());
    EXPECT_EQ(notes.calls, (QStringList{"filter:3", "all"}));

    // A click on the title row collapses the whole section, which hides even the root rows.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(60, FolderSectionView::kTitleHeight / 2));
    EXPECT_FALSE(tree->isFolderSectionExpanded());
    EXPECT_TRUE(view->rowRect("1").isEmpty());
    // The default of true makes a missing entry fail, so this proves that the collapsed state was
    // stored.
    EXPECT_EQ(kv->get("folder_section_expanded").toBool(true), false);
}

TEST_F(FolderSectionViewTest, DraggingARowDropsItBeforeOrIntoAnother) {
    // 0.05 lies in the top tenth of the row, so Home is placed before Work instead of inside it.
    dragRow("2", "1", 0.05);
    ASSERT_TRUE(test::waitUntil([&] { return !sock->framesOf("drag_move_folder").isEmpty(); }));
    EXPECT_EQ(sentOf("drag_move_folder").value("location").toInt(), 1);
    // The frame is seen before its answer has been handled; the order of the tree is checked only
    // once the drag is over.
    ASSERT_TRUE(test::waitUntil([&] { return !drag->dragState(); }));
    EXPECT_EQ(tree->folders()[0].id, "2");

    // The rows have swapped places since the first drop; dragRow reads their rectangles afresh.
    dragRow("2", "1", 0.5);
    ASSERT_TRUE(test::waitUntil([&] { return !sock->framesOf("move_folder").isEmpty(); }));
    EXPECT_EQ(sentOf("move_folder"), (QJsonObject{{"form_id", 2}, {"to_id", 1}}));
    ASSERT_TRUE(test::waitUntil([&] { return folder(2).pid == 1; }));
}

TEST_F(FolderSectionViewTest, ADragReleasedOnItsOwnRowOrOutsideMovesNothing) {
    const QRect own = view->rowRect("2");
    QTest::mousePress(view.get(), Qt::LeftButton, {}, own.center());
    // Ten pixels are enough to start the drag, but the pointer is still over the dragged row,
    // which is no target for itself.
    QTest::mouseMove(view.get(), own.center() + QPoint(0, 10));
    EXPECT_TRUE(drag->dragState());
    EXPECT_FALSE(drag->dropTargetId());
    // Near the bottom of the 400 pixel view, below the two visible root rows.
    QTest::mouseMove(view.get(), QPoint(100, 390));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(100, 390));
    EXPECT_FALSE(drag->dragState());
    ASSERT_TRUE(test::settleWithService(*service));  // a move it sent has arrived
    EXPECT_TRUE(sock->framesOf("move_folder").isEmpty());
    EXPECT_TRUE(sock->framesOf("drag_move_folder").isEmpty());
    EXPECT_TRUE(toasts.calls.empty());
}

TEST_F(FolderSectionViewTest, ANoteDraggedOverARowEdgeStillLandsInside) {
    addNote("n1", 2);
    const QRect work = view->rowRect("1");
    // One pixel into the row is its edge zone. A position beside a row would leave a note without
    // a target, so the view has to report inside for notes wherever they are on the row.
    view->noteDragMove("n1", QPoint(work.center().x(), work.top() + 1));
    EXPECT_EQ(drag->dropTargetId(), "1");
    EXPECT_EQ(drag->dropPosition(), DropPosition::inside);
    view->noteDragRelease();
    ASSERT_TRUE(test::waitUntil([&] { return !sock->framesOf("batch_move_in_or_out").isEmpty(); }));
    ASSERT_TRUE(test::waitUntil([&] { return !toasts.calls.empty(); }));
    EXPECT_TRUE(toasts.calls.back().startsWith("top|移动成功|"));
}

// The left panel's three-level tree draws each open row, the selected one marked, while a drag is
// in progress; the picture is saved to $VORLEN_SCREENSHOT_DIR when that names a folder.
TEST_F(FolderSectionViewTest, Screenshot) {
    // Both parents must be open for the row of folder 4 to exist.
    tree->toggleFolderExpanded("1");
    tree->toggleFolderExpanded("3");
    section->selectFolder("4");
    // The button is left pressed, so the picture is taken in the middle of the drag.
    dragRow("2", "3", 0.5, false);
    QImage shot;
    // The picture is taken again on each poll, and the last one taken is what the checks below
    // examine.
    ASSERT_TRUE(test::waitUntil([&] {
        shot = view->grab().toImage();
        return !view->rowRect("4").isEmpty() && !test::shots::isBlank(shot, view->rowRect("4"));
    })) << "the third level is drawn";
    for (const char* id : {"1", "3"}) {
        EXPECT_FALSE(test::shots::isBlank(shot, view->rowRect(id))) << "row " << id << " is drawn";
    }
    // Row 1 is neither dragged, nor hovered, nor selected, so a different main colour in row 4
    // comes from the selection mark.
    EXPECT_NE(test::shots::dominantColour(shot, view->rowRect("4")),
              test::shots::dominantColour(shot, view->rowRect("1")))
        << "the selected row is marked";
    EXPECT_TRUE(test::shots::saveForReview(shot, "left_panel_folders.png"));
    // Ends the drag that was held open for the picture.
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, view->rowRect("3").center());
}

class FolderRowMenuTest : public FolderSectionViewTest {
protected:
    void SetUp() override {
        FolderSectionViewTest::SetUp();
        // The switch is static and applies to every section view, so TearDown turns it back on for
        // the tests that follow.
        FolderSectionView::setAnimationsEnabled(false);
    }
    void TearDown() override {
        // Dialogs opened from the menu are top-level widgets; any left over are deleted before the
        // view goes.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(w)) {
                delete w;
            }
        }
        FolderSectionViewTest::TearDown();
        FolderSectionView::setAnimationsEnabled(true);
    }
    /// Hovers the row, opens its menu (the shared pop-up menu) and chooses `entry`.
    void choose(const QString& id, const QString& entry) {
        // A move to where the pointer already is delivers nothing: come from the title row.
        QTest::mouseMove(view.get(), QPoint(1, 1));
        QTest::mouseMove(view.get(), view->rowRect(id).center());
        const QRect trigger = view->menuButtonRect(id);
        // A fatal failure here leaves only this helper, not the calling test, so callers check for
        // the box or dialog they expect.
        ASSERT_FALSE(trigger.isEmpty());
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, trigger.center());
        controls::PopupMenuOverlay* menu = view->openMenu();
        ASSERT_NE(menu, nullptr);
        const test::DropMenuRead read = test::readDropMenu(menu);
        EXPECT_EQ(read.texts, (QStringList{"重命名文件夹", "新建子文件夹", "删除文件夹"}));
        // Texts and values are parallel lists, so the position of the label gives the value to
        // press.
        const qsizetype at = read.texts.indexOf(entry);
        ASSERT_GE(at, 0);
        // The menu may be deleted as it closes, so it is looked at afterwards only through a
        // guarded pointer.
        QPointer<controls::PopupMenuOverlay> shown(menu);
        ASSERT_TRUE(test::pressDropMenuEntry(menu, read.values[at]));
        EXPECT_TRUE(!shown || !shown->isVisible()) << "a choice closes the menu";
    }
    FolderNameBox* box() { return view->findChild<FolderNameBox*>(); }
};

TEST_F(FolderRowMenuTest, RenameAndNewSubfolderOpenTheNameBoxUnderTheRow) {
    // The service's answer is prepared before the menu is used, as the request goes out as soon as
    // the name is saved.
    sock->answers["rename_folder"] = {.message = R"({"id":1,"name":"Jobs"})"};
    choose("1", "重命名文件夹");
    QPointer<FolderNameBox> b = box();
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(b->field()->text(), "Work");
    b->field()->setText("Jobs");
    QTest::mouseClick(b->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return b.isNull(); }));
    EXPECT_EQ(sentOf("rename_folder").value("name").toString(), "Jobs");

    sock->answers["create_folder"] = {.message =
                                          R"({"id":9,"pid":2,"unique_id":"n9","name":"Sub","level":2})"};
    choose("2", "新建子文件夹");
    b = box();
    ASSERT_FALSE(b.isNull());
    // A new subfolder starts with an empty field, while a rename starts with the current name.
    EXPECT_TRUE(b->field()->text().isEmpty());
    b->field()->setText("Sub");
    QTest::mouseClick(b->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return b.isNull(); }));
    // The new folder's parent is the row whose menu was opened, Home with id 2.
    EXPECT_EQ(sentOf("create_folder").value("pid").toInt(), 2);
}

TEST_F(FolderRowMenuTest, DeleteAsksWithTheFoldersNameFirst) {
    choose("2", "删除文件夹");
    controls::AffirmDialogWidget* dialog = nullptr;
    // The dialog is searched for among the top-level widgets, not among the view's children as the
    // name box is.
    for (auto* d : QApplication::topLevelWidgets()) {
        if (auto* a = qobject_cast<controls::AffirmDialogWidget*>(d); a && a->isVisible()) {
            dialog = a;
        }
    }
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), "确定删除\"Home\"？");
    EXPECT_EQ(dialog->contentLabel()->text(),
              "此操作将同时删除文件夹下的所有笔记，删除内容将进入回收站，30天后自动彻底删除");
    // Nothing may be sent until the user confirms.
    EXPECT_TRUE(sock->framesOf("delete_folder").isEmpty());
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !toasts.calls.empty(); }));
    EXPECT_EQ(sentOf("delete_folder").value("id").toInt(), 2);
    EXPECT_TRUE(toasts.calls.back().startsWith("top|文件夹删除成功|"));
}

TEST_F(FolderRowMenuTest, TheRowNameShowsTheSharedBubbleAndTheSectionArrowTurns) {
    // Over the name: the name in the shared bubble above it; off the name: none.
    QTest::mouseMove(view.get(), QPoint(1, 1));
    const QRect name = view->nameRect("1");
    QTest::mouseMove(view.get(), name.center());
    QWidget* tip = view->tooltip()->tip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->findChild<QLabel*>()->text(), "Work");
    // The bubble stands 80 pixels left of the name and its height plus 25 above it: a name at
    // (100, 60) that is 20 high puts it at (20, 15).
    EXPECT_EQ(tip->pos(), view->mapTo(view->window(), name.topLeft()) - QPoint(80, name.height() + 25));
    QTest::mouseMove(view.get(), view->nameRect("2").center());
    ASSERT_NE(view->tooltip()->tip(), nullptr);
    EXPECT_EQ(view->tooltip()->tip()->findChild<QLabel*>()->text(), "Home");
    // The add button uses the same bubble as the names, with its own text.
    QTest::mouseMove(view.get(), view->addButtonRect().center());
    ASSERT_NE(view->tooltip()->tip(), nullptr);
    EXPECT_EQ(view->tooltip()->tip()->findChild<QLabel*>()->text(), "新建文件夹");
    // A spot on the title row 30 pixels left of the add button has neither a name nor a button
    // under it, so the bubble goes away.
    QTest::mouseMove(view.get(), QPoint(view->addButtonRect().left() - 30, 4));
    EXPECT_EQ(view->tooltip()->tip(), nullptr);

    // 0 is the arrow of an open section and 1 that of a collapsed one. With animations off it
    // jumps to the end value at once, so no wait is needed.
    EXPECT_EQ(view->arrowTurn(), 0.0);
    section->toggleFolderSectionExpanded(false);
    EXPECT_EQ(view->arrowTurn(), 1.0);
}
