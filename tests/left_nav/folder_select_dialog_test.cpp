/*
 * Drives the dialog that moves notes into a folder, by real mouse clicks and key presses on the
 * rectangles it reports, against a scripted sync service. The first fixture builds the select
 * controller and its dialog directly and records each finished signal. The second goes through the
 * wrapper that opens the dialog over a window and reports by callback or by an awaited task.
 * Answers arrive through the event loop, so a test scripts an answer before the click that needs
 * it and then waits. Much of the second half is about giving exactly one result when closing, the
 * service's answer and deferred deletion overlap.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "left_nav/left_nav_fixture.h"
#include "notes/folders/folder_select_controller.h"
#include "notes/folders/ui/folder_move_dialog.h"
#include "notes/folders/ui/folder_name_box.h"
#include "notes/folders/ui/folder_select_dialog.h"
#include "support/screenshot_checks.h"
#include "support/test_support.h"

using namespace vorlen;

// Opens the dialog over the tree Work (1) with child Reports (2), and Home (3). A test picks its
// request through openDialog; the recorded results then tell whether the dialog ended with a move
// (true) or without one (false).
class FolderSelectDialogTest : public test::FolderTreeTest {
protected:
    void SetUp() override {
        FolderTreeTest::SetUp();
        addFolder(1, 0, "Work", 0);
        addFolder(2, 1, "Reports", 0);
        addFolder(3, 0, "Home", 1);
        addNote("n1", 0);
        // Has to be stored before the dialog opens. The order is the chip order the tests rely on:
        // chip 0 is folder 3 (Home) and chip 1 is folder 2 (Reports).
        kv->put("folder_move_recent_ids_1", QJsonArray{"3", "2"});
        startControllers();
    }
    // The signal is connected before open() so that no result can be missed. The ASSERT at the end
    // leaves only this helper when it fails; the calling test still runs on.
    void openDialog(FolderSelectRequest request) {
        controller = std::make_unique<FolderSelectController>(*tree, *kv, &toasts, std::move(request));
        QObject::connect(controller.get(), &FolderSelectController::finished,
                         [this](bool r) { results.push_back(r); });
        controller->open();
        view = std::make_unique<FolderSelectDialog>(*controller, *section);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // The view refers to the controller, and the controller to the tree and the key-value store,
    // so they go in that order before the base fixture drops the tree and the store.
    void TearDown() override {
        view.reset();
        controller.reset();
        FolderTreeTest::TearDown();
    }
    std::unique_ptr<FolderSelectController> controller;
    std::unique_ptr<FolderSelectDialog> view;
    // Holds one entry per finished signal, so comparing it with a one-element vector also catches
    // a dialog that finishes twice.
    std::vector<bool> results;
};

TEST_F(FolderSelectDialogTest, AChipClickMovesAtOnce) {
    openDialog({.noteUniqueId = "n1"});
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->chipRect(1).center());  // "Reports"
    ASSERT_TRUE(test::waitUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<bool>{true});
    // The chip's folder is the target: id 2 with action 1, and the request's single note as
    // unique_ids. No row was selected and confirm was not pressed.
    EXPECT_EQ(sentOf("batch_move_in_or_out"), (QJsonObject{{"id", 2}, {"action", 1}, {"unique_ids", "n1"}}));
    // A folder that was just used comes to the front without being listed twice: 3, 2 becomes 2,
    // 3.
    EXPECT_EQ(controller->storedRecentIds(), (QStringList{"2", "3"}));
}

TEST_F(FolderSelectDialogTest, RowsExpandInTheDialogOnlyAndConfirmNeedsASelection) {
    openDialog({.noteUniqueId = "n1"});
    // An empty rectangle means the row is not shown. Reports sits under Work, which starts
    // collapsed.
    EXPECT_TRUE(view->rowRect("2").isEmpty());
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->confirmRect().center());  // nothing selected
    ASSERT_TRUE(test::settleWithService(*service));  // a move it sent would have been answered
    EXPECT_TRUE(results.empty());
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->arrowRect("1").center());
    // Fatal, because the next clicks aim at the centre of this rectangle and would land elsewhere
    // if it were empty.
    ASSERT_FALSE(view->rowRect("2").isEmpty());
    EXPECT_FALSE(tree->findFolderById("1")->expanded);  // the left panel keeps its own state
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->rowRect("2").center());
    EXPECT_EQ(controller->selectedFolderId(), "2");
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->confirmRect().center());
    ASSERT_TRUE(test::waitUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<bool>{true});
}

TEST_F(FolderSelectDialogTest, CancelClosesWithFalseAndTheNewFolderEntryCreatesAndSelects) {
    openDialog({.noteUniqueId = "n1"});
    // The scripted answer gives the new folder id 9 at the top level. That id, not the typed name,
    // is what the selection and the row are looked up by below.
    sock->answers["create_folder"] = {.message =
                                          R"({"id":9,"pid":0,"unique_id":"n9","name":"Plans","level":1})"};
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->newFolderRect().center());
    // The name box exists as a child of the dialog once the entry has been clicked, so it is found
    // by type.
    auto* box = view->findChild<FolderNameBox*>();
    ASSERT_NE(box, nullptr);
    QTest::keyClicks(box->field(), "Plans");
    QTest::keyClick(box->field(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return controller->selectedFolderId() == QStringLiteral("9"); }));
    EXPECT_FALSE(view->rowRect("9").isEmpty());
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->cancelRect().center());
    // Creating a folder is not a result in itself: the only entry comes from the cancel click, and
    // it is false although the new folder was selected.
    EXPECT_EQ(results, std::vector<bool>{false});
}

// The move dialog draws its folder rows, the chosen one marked, and its confirm button; the
// picture is saved to $VORLEN_SCREENSHOT_DIR when that names a folder.
TEST_F(FolderSelectDialogTest, Screenshot) {
    openDialog({.isBatch = true, .notesList = QStringList{"n1", "n2", "n3"}});
    // Row 2 has a rectangle only while its parent is expanded, and the checks below measure that
    // rectangle.
    controller->toggleDialogExpand("1");
    controller->selectFolder("2");
    QImage shot;
    // Painting may lag behind the state change, so the dialog is grabbed again until the child row
    // has content. The last grab stays in shot, and all later checks read that same picture.
    ASSERT_TRUE(test::waitUntil([&] {
        shot = view->grab().toImage();
        return !view->rowRect("2").isEmpty() && !test::shots::isBlank(shot, view->rowRect("2"));
    })) << "the child row is drawn";
    EXPECT_FALSE(test::shots::isBlank(shot, view->rowRect("1"))) << "the parent row is drawn";
    EXPECT_FALSE(test::shots::isBlank(shot, view->confirmRect())) << "the confirm button is drawn";
    // Compares the two rows with each other instead of with a fixed colour, so a changed theme
    // does not break the test.
    EXPECT_NE(test::shots::dominantColour(shot, view->rowRect("2")),
              test::shots::dominantColour(shot, view->rowRect("1")))
        << "the chosen row is marked";
    EXPECT_TRUE(test::shots::saveForReview(shot, "move_to_folder_dialog.png"));
}

// One opening of the dialog as the notes page opens it (modal over its window).
class FolderMoveDialogTest : public test::FolderTreeTest {
protected:
    void SetUp() override {
        FolderTreeTest::SetUp();
        addFolder(1, 0, "Work", 0);
        addNote("n1", 0);
        startControllers();
        window.resize(800, 700);
        window.show();
    }
    // The callback's optional has more to say than the first fixture's bool: true for a completed
    // move, and nullopt for a dialog closed without a choice.
    FolderMoveDialog* open() {
        return FolderMoveDialog::open(&window, *section, *kv, &toasts, {.noteUniqueId = "n1"},
                                      [this](std::optional<bool> r) { results.push_back(r); });
    }
    QWidget window;
    std::vector<std::optional<bool>> results;
};

TEST_F(FolderMoveDialogTest, AWindowClosedWhileTheMoveIsOnItsWayEndsTheDialogOnce) {
    // The 200 ms delay keeps the move unanswered while the test closes and cancels the dialog.
    sock->answers["batch_move_in_or_out"] = {.delayMs = 200};
    // Both objects delete themselves after the outcome, so they are held by guarded pointers that
    // turn null, which the wait further down depends on.
    QPointer<FolderMoveDialog> opening = open();
    QPointer<FolderSelectDialog> view = opening->dialog();
    QTest::mouseClick(view, Qt::LeftButton, {}, view->rowRect("1").center());
    QTest::mouseClick(view, Qt::LeftButton, {}, view->confirmRect().center());
    ASSERT_TRUE(opening->controller()->submitting());
    // The title bar's close and "取消" while the move is on its way.
    view->close();
    QTest::mouseClick(view, Qt::LeftButton, {}, view->cancelRect().center());
    EXPECT_FALSE(view->isVisible());
    // The window is hidden at once, yet no result is reported: a move already sent may still
    // succeed, so reporting a cancel here could be wrong.
    EXPECT_TRUE(results.empty());
    ASSERT_TRUE(test::waitUntil([&] { return !results.empty(); }, 15000));
    EXPECT_EQ(results, (std::vector<std::optional<bool>>{true})) << "the move's outcome settles it";
    // Waiting for both objects to be gone before counting again catches a second result sent
    // during their destruction.
    ASSERT_TRUE(test::waitUntil([&] { return !view && !opening; }, 15000));
    EXPECT_EQ(results.size(), 1u);
    EXPECT_TRUE(notes.calls.contains("items:n1")) << "the move was applied";
}

TEST_F(FolderMoveDialogTest, TheCloseIconAndTheWindowsCloseGiveNoResultAndTheAwaiterResumesOnce) {
    QPointer<FolderMoveDialog> first = open();
    QTest::mouseClick(first->dialog(), Qt::LeftButton, {}, first->dialog()->closeRect().center());
    EXPECT_EQ(results, (std::vector<std::optional<bool>>{std::nullopt}));

    // Awaited: the close, then "取消" before the close is delivered, resume the waiter once.
    int resumed = 0;
    // Starts as true so that the nullopt expected at the end can only have been written by the
    // waiter.
    std::optional<bool> awaited = true;
    // The coroutine lambda captures nothing and takes pointers instead. The lambda object is a
    // temporary that dies with this statement, while parameters are copied into the coroutine's
    // frame and last until it finishes.
    [](QCoro::Task<std::optional<bool>> showing, int* resumed,
       std::optional<bool>* awaited) -> QCoro::Task<> {
        *awaited = co_await showing;
        ++*resumed;
    }(FolderMoveDialog::show(&window, *section, *kv, &toasts, {.noteUniqueId = "n1"}), &resumed, &awaited);
    FolderSelectDialog* view = nullptr;
    // The dialog closed above may still be a child of the window, waiting for its deletion, so the
    // visible one is taken.
    for (auto* d : window.findChildren<FolderSelectDialog*>()) {
        view = d->isVisible() ? d : view;
    }
    ASSERT_NE(view, nullptr);
    view->close();
    QTest::mouseClick(view, Qt::LeftButton, {}, view->cancelRect().center());
    ASSERT_TRUE(test::waitUntil([&] { return resumed > 0; }, 15000));
    // A second emission would resume the waiter through a queued call: deliver every one.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(awaited, std::nullopt);
}

TEST_F(FolderMoveDialogTest, AnAwaiterResumesWhenDeferredDeletionsAreFlushedRightAfterTheMove) {
    int resumed = 0;
    std::optional<bool> awaited;
    [](QCoro::Task<std::optional<bool>> showing, int* resumed,
       std::optional<bool>* awaited) -> QCoro::Task<> {
        *awaited = co_await showing;
        ++*resumed;
    }(FolderMoveDialog::show(&window, *section, *kv, &toasts, {.noteUniqueId = "n1"}), &resumed, &awaited);
    FolderSelectDialog* view = nullptr;
    for (auto* d : window.findChildren<FolderSelectDialog*>()) {
        view = d->isVisible() ? d : view;
    }
    ASSERT_NE(view, nullptr);
    // The wrapper is a child of the dialog it opened, so deleting the dialog deletes the wrapper
    // as well, and with it whatever the awaiting task depended on there.
    auto* opening = view->findChild<FolderMoveDialog*>();
    ASSERT_NE(opening, nullptr);
    // What a nested loop or QTest::qWait does once the answer settled the dialog, before the
    // awaiter's queued resumption is delivered.
    QObject::connect(opening->controller(), &FolderSelectController::finished, opening,
                     [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); });
    // Turns null when the dialog is deleted, which lets the end of the test check that the cleanup
    // happens and not only that the waiter resumed.
    QPointer<FolderSelectDialog> guard(view);
    QTest::mouseClick(view, Qt::LeftButton, {}, view->rowRect("1").center());
    QTest::mouseClick(view, Qt::LeftButton, {}, view->confirmRect().center());
    ASSERT_TRUE(test::waitUntil([&] { return resumed > 0; }, 15000)) << "the awaiter never resumed";
    EXPECT_EQ(awaited, std::optional<bool>(true));
    EXPECT_TRUE(test::waitUntil([&] { return !guard; }, 15000))
        << "the window goes after the awaiter resumed";
}
