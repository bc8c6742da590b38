/*
 * The left panel is driven here as a user would drive it, with mouse presses, moves and clicks,
 * and also through bus events and a signal of the tag section. SetUp builds the controllers first
 * and then hangs the panel in a shown 1200 by 800 window; TearDown starts from the panel and works
 * back. Results are read from widget sizes, the shared `widths`, the key-value store and the notes
 * page, and one test checks a grabbed picture.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include "foundation/event_names.h"
#include "left_nav/left_nav_fixture.h"
#include "notes/folders/folder_drag_drop_controller.h"
#include "notes/folders/ui/folder_select_dialog.h"
#include "notes/left_panel/content_left_controller.h"
#include "notes/left_panel/left_panel_state.h"
#include "notes/left_panel/ui/left_panel_view.h"
#include "notes/tags/tag_batch_controller.h"
#include "notes/tags/tag_edit_controller.h"
#include "notes/tags/tag_row_operations.h"
#include "notes/tags/ui/tag_section_view.h"
#include "support/screenshot_checks.h"
#include "support/test_support.h"
#include "sync/handlers/tag_send_sync.h"

using namespace vorlen;
using left_panel::LeftPanelState;
using left_panel::LeftPanelView;

/// The panel as the window builds it: real folder and tag controllers over the store and the
/// local service, the notes page controller, the panel's state and counts.
class LeftPanelViewTest : public test::FolderTreeTest {
protected:
    void SetUp() override {
        FolderTreeTest::SetUp();
        // Sizes are read right after a drag or a collapse, so nothing may still be on its way to a
        // final width. The setting belongs to the class and outlives the fixture, which is why
        // TearDown turns it back on.
        LeftPanelView::setAnimationsEnabled(false);
        addFolder(1, 0, "Work");
        startControllers();
        drag = std::make_unique<FolderDragDropController>(*tree, clock, &toasts);
        page = std::make_unique<notes::ContentController>(notes::ContentControllerDeps{});
        tagSend = std::make_unique<TagSendSync>(*util);
        const tags::TagOpsDeps ops{*tagSend, *page, &toasts, [] { return QStringLiteral("u1"); }};
        edit = std::make_unique<tags::TagEditController>(ops);
        batch = std::make_unique<tags::TagBatchController>(ops);
        rows = std::make_unique<tags::TagRowOperations>(ops);
        counts = std::make_unique<left_panel::ContentLeftController>(
            left_panel::ContentLeftDeps{*page, eventBus(), clock, [] { return QStringLiteral("u1"); }});
        counts->start();
        // The state listens on the fixture's own `bus`, while the counts above use eventBus(); a
        // test that collapses the panel has to emit on `bus`.
        state = std::make_unique<LeftPanelState>(*kv, bus, widths);
        auto* tagView = new tags::TagSectionView({*page, *edit, *batch, *rows, &toasts});
        window.resize(1200, 800);
        panel =
            new LeftPanelView(*state, *counts, *page,
                              left_panel::LeftPanelFolders{*section, *drag, *kv, &toasts}, tagView, &window);
        panel->setGeometry(0, 0, panel->width(), 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Leaves room for widening: the drag test relies on 600 letting the edge go out by 80, and
        // later sets 405 to block it.
        widths.contentRightTopWidth.setValue(600);
    }
    void TearDown() override {
        // The panel was built on the state, the counts, the page and the drag controller, so it
        // goes before them. Deleting a child also takes it off its parent's list, so the window
        // does not delete it a second time.
        delete panel;
        state.reset();
        counts.reset();
        rows.reset();
        batch.reset();
        edit.reset();
        tagSend.reset();
        page.reset();
        drag.reset();
        FolderTreeTest::TearDown();
        LeftPanelView::setAnimationsEnabled(true);
    }
    /// Drags the handle by `dx` in `steps` moves.
    void dragHandle(int dx, int steps = 4) {
        QWidget* h = panel->handle();
        QTest::mousePress(h, Qt::LeftButton, {}, h->rect().center());
        // The pointer moves on the screen; the handle moves with the edge under it.
        QPoint global = h->mapToGlobal(h->rect().center());
        for (int i = 0; i < steps; ++i) {
            // Integer division: 80 in 4 steps moves 20 each time, but a `dx` that `steps` does not
            // divide loses the remainder and ends short. Use multiples where a test checks exact
            // widths.
            global += QPoint(dx / steps, 0);
            const QPoint local = h->mapFromGlobal(global);
            QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(h, &move);
        }
        QTest::mouseRelease(h, Qt::LeftButton, {}, h->mapFromGlobal(global));
    }

    EventBus bus;
    left_panel::PanelWidths widths;
    std::unique_ptr<FolderDragDropController> drag;
    std::unique_ptr<notes::ContentController> page;
    std::unique_ptr<TagSendSync> tagSend;
    std::unique_ptr<tags::TagEditController> edit;
    std::unique_ptr<tags::TagBatchController> batch;
    std::unique_ptr<tags::TagRowOperations> rows;
    std::unique_ptr<left_panel::ContentLeftController> counts;
    std::unique_ptr<LeftPanelState> state;
    QWidget window;
    LeftPanelView* panel = nullptr;
};

TEST_F(LeftPanelViewTest, DraggingTheEdgeResizesWithinLimitsAndStoresTheWidthOnce) {
    EXPECT_EQ(panel->body()->width(), 251);
    EXPECT_EQ(panel->width(), 251 + left_panel::ResizeHandle::kWidth);
    dragHandle(80);
    EXPECT_EQ(panel->body()->width(), 331);
    EXPECT_EQ(kv->get(LeftPanelState::kWidthKey).toDouble(), 331.0);
    EXPECT_FALSE(widths.isLeftPanelDragging.value());
    dragHandle(-400);
    // 331 - 400 would give -69, so the width stops at the lower limit of 200.
    EXPECT_EQ(panel->body()->width(), 200);
    // The notes area is too narrow to widen: the edge stays.
    widths.contentRightTopWidth.setValue(405);
    dragHandle(100);
    EXPECT_EQ(panel->body()->width(), 200);
}

TEST_F(LeftPanelViewTest, CollapsingHidesTheHandleAndGivesTheWidthBack) {
    emitEvent(bus::appLeftMenuExpand, false, bus);
    EXPECT_EQ(panel->width(), 0);
    EXPECT_FALSE(panel->handle()->isVisible());
    EXPECT_EQ(widths.leftPanelWidth.value(), 0.0);
    emitEvent(bus::appLeftMenuExpand, true, bus);
    EXPECT_EQ(panel->width(), 257);
    EXPECT_TRUE(panel->handle()->isVisible());
}

TEST_F(LeftPanelViewTest, MenuRowsShowTheCountsAndSwitchThePagesFilter) {
    // The update below has no WHERE clause and rewrites every row. With n1 as the one note added,
    // rows 0 and 2 count 1 and row 1 counts 0.
    addNote("n1", 0);
    ASSERT_TRUE(
        store().execute("UPDATE TABLE_NOTE_LIST SET type = '1', is_collect = 1, content = '[]'").ok());
    counts->initDBLen();
    clock.advance(500);
    auto* rowsView = panel->menuRows();
    EXPECT_EQ(rowsView->countOf(0), 1);
    EXPECT_EQ(rowsView->countOf(2), 1);
    EXPECT_EQ(rowsView->countOf(1), 0);
    QTest::mouseClick(rowsView, Qt::LeftButton, {}, rowsView->rowRect(2).center());
    EXPECT_EQ(page->selectMenu(), notes::ElementEvent::needBtn);
    QTest::mouseClick(rowsView, Qt::LeftButton, {}, rowsView->rowRect(1).center());
    EXPECT_EQ(page->selectMenu(), notes::ElementEvent::todoBtn);
}

TEST_F(LeftPanelViewTest, TheFolderSectionIsShownAndATagsNotesOpenTheMoveDialog) {
    ASSERT_NE(panel->folderSection(), nullptr);
    EXPECT_TRUE(panel->folderSection()->isVisible());
    auto* tagView = panel->findChild<tags::TagSectionView*>();
    ASSERT_NE(tagView, nullptr);
    // The signal is raised directly, without clicking through the tag section. findChild then
    // searches the window at any depth, so the dialog need not be its direct child.
    Q_EMIT tagView->moveToFolderRequested({"n1"}, "t");
    auto* dialog = window.findChild<FolderSelectDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
}

// The whole left panel (menu rows, a three-level tree, tags, one of them filtering the page)
// draws something in each of its bands; the picture is saved to $VORLEN_SCREENSHOT_DIR when that
// names a folder.
TEST_F(LeftPanelViewTest, Screenshot) {
    addFolder(2, 1, "Reports");
    addFolder(3, 2, "2026");
    // Both folders were written after the controllers had started, so the tree has to be read
    // again. Toggling flips a state and opens a folder only if it was collapsed; "1" and "2" must
    // both be open before "2026" gets a row.
    test::runTask(tree->loadFolders());
    tree->toggleFolderExpanded("1");
    tree->toggleFolderExpanded("2");
    for (const char* name : {"工作", "读书", "旅行"}) {
        ASSERT_TRUE(edit->addTag(QString::fromUtf8(name)).ok());
    }
    // Refreshes the page's tag list first, because first() must not be called on an empty list.
    page->rechPageTag();
    page->tagSelect(page->pageTagList().first());
    QApplication::processEvents();
    const QImage shot = panel->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // At a height of 800 a band is 200 pixels, so the loop checks rows 0 to 599 and leaves the
    // lowest quarter out.
    const int band = shot.height() / 4;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(test::shots::isBlank(shot, QRect(0, i * band, shot.width(), band))) << "band " << i;
    }
    EXPECT_GT(test::shots::coloursIn(shot).size(), 4) << "text, marks and backgrounds";
    EXPECT_TRUE(test::shots::saveForReview(shot, "left_panel_tags.png"));
}
