/*
 * Drives the common dialog and the empty view with real widgets and simulated mouse and key input,
 * checking texts, geometry and which actions close the dialog. The fixture installs a widget
 * presenter for a visible 800 by 600 window, so that calls through DialogUtil land in that window,
 * and shownDialog waits for the result to appear. Where a call hands back a task, the test closes
 * the dialog before running the task, because the task completes after the dialog has closed.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "foundation/dialog_presenter.h"
#include "foundation/ui/common_dialog.h"
#include "foundation/ui/empty_view.h"
#include "foundation/ui/widget_dialog_presenter.h"
#include "support/test_support.h"

using namespace vorlen;

namespace {

class CommonDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(800, 600);
        window.show();
        DialogPresenter::setInstance(&presenter);
    }
    void TearDown() override {
        // Cleared before the members are destroyed, so the global instance does not point at a
        // dead presenter between tests.
        DialogPresenter::setInstance(nullptr);
        // A test that stops at a failed ASSERT can leave its dialog up; it is deleted here while
        // the presenter and the window still exist.
        if (CommonDialog* d = presenter.currentDialog()) {
            delete d;
        }
    }
    // Waits up to two seconds for a visible dialog. The outcome of the wait is dropped, so after a
    // timeout this returns whatever the presenter holds, which can be null.
    CommonDialog* shownDialog() {
        test::waitUntil([&] { return presenter.currentDialog() && presenter.currentDialog()->isVisible(); },
                        2000);
        return presenter.currentDialog();
    }

    // Declared before the presenter, which takes its address, so the window is destroyed after it.
    QWidget window;
    WidgetDialogPresenter presenter{&window};
};

}  // namespace

TEST_F(CommonDialogTest, TwoButtonFormTextsAndGeometry) {
    auto task = DialogUtil::showCommonDialog(
        "确定删除该对话吗？", [] {}, "删除", "删除对话");
    CommonDialog* d = shownDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->cancelButton()->text(), "取消");
    EXPECT_EQ(d->confirmButton()->text(), "删除");
    EXPECT_TRUE(d->cancelButton()->isVisible());
    EXPECT_TRUE(d->buttonDivider()->isVisible());
    EXPECT_EQ(d->titleLabel()->text(), "删除对话");
    EXPECT_EQ(d->card()->width(), 321);
    // QRect::center rounds down, hence the tolerance of one. A 321 pixel card at x = 239 in an 800
    // pixel dialog has its centre at (239 + 559) / 2 = 399, against 800 / 2 = 400.
    EXPECT_LE(qAbs(d->card()->geometry().center().x() - d->width() / 2), 1);
    EXPECT_EQ(d->size(), window.size());  // the barrier covers the window
    EXPECT_EQ(d->cancelButton()->height(), CommonDialog::kButtonRowHeight);
    EXPECT_LE(qAbs(d->cancelButton()->width() - d->confirmButton()->width()), 1);  // equal halves
    QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
    test::runTask(std::move(task));
}

TEST_F(CommonDialogTest, NarrowWindowKeepsFortyPixelsEachSide) {
    // Narrower than the 321 pixels the card takes in a wide window, so here the width has to
    // follow from the window less a margin on each side.
    window.resize(300, 500);
    auto task = DialogUtil::showCommonDialog(
        "内容", [] {}, "确定");
    CommonDialog* d = shownDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->card()->width(), 300 - 2 * CommonDialog::kSideMargin);
    EXPECT_EQ(d->card()->x(), CommonDialog::kSideMargin);
    d->reject();
    test::runTask(std::move(task));
}

TEST_F(CommonDialogTest, EmptyTitleIsHiddenAndLeavesNoSpace) {
    auto task = DialogUtil::showCommonDialog(
        "内容", [] {}, "确定", "");
    CommonDialog* d = shownDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->titleLabel()->isVisible());
    // With no title, neither the title's height nor kTitleGap may push the content down.
    EXPECT_EQ(d->contentLabel()->y(), CommonDialog::kTopPadding);
    d->reject();
    test::runTask(std::move(task));

    auto titled = DialogUtil::showCommonDialog(
        "内容", [] {}, "确定", "标题");
    d = shownDialog();
    // QRect::bottom is top + height - 1, so the + 1 gives the first free row: a title at y = 20
    // that is 22 high has bottom 41, and the gap starts at 42.
    EXPECT_EQ(d->contentLabel()->y(), d->titleLabel()->geometry().bottom() + 1 + CommonDialog::kTitleGap);
    d->reject();
    test::runTask(std::move(titled));
}

TEST_F(CommonDialogTest, ConfirmRunsWhileTheDialogIsStillOpen) {
    bool sawOpen = false;
    // Captured by reference and still null when the dialog is requested; it is set before the
    // click, so the confirm callback sees the real dialog.
    CommonDialog* d = nullptr;
    bool cancelled = false;
    auto task = DialogUtil::showCommonDialog(
        "继续编辑草稿？", [&] { sawOpen = d && d->isVisible(); }, "继续", {}, [&] { cancelled = true; });
    d = shownDialog();
    ASSERT_NE(d, nullptr);
    QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(sawOpen);
    EXPECT_FALSE(cancelled);
    test::runTask(std::move(task));  // completes after the dialog has closed
}

TEST_F(CommonDialogTest, ThrowingConfirmLeavesTheDialogOpen) {
    auto task = DialogUtil::showCommonDialog(
        "内容", [] { throw std::runtime_error("no"); }, "确定");
    CommonDialog* d = shownDialog();
    ASSERT_NE(d, nullptr);
    QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    // Cancel must still work after the failed confirm; closing this way also lets the task finish.
    QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
    test::runTask(std::move(task));
}

TEST_F(CommonDialogTest, EscapeAndBarrierOnlyCloseWhenDismissible) {
    int confirms = 0;
    DialogUtil::showCommonDialogOneButton(
        "麦克风不可用", [&] { ++confirms; }, "提示", false);
    CommonDialog* d = shownDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->cancelButton()->isVisible());
    EXPECT_FALSE(d->buttonDivider()->isVisible());
    EXPECT_EQ(d->confirmButton()->text(), "确定");
    // Without a cancel button and divider, the confirm button takes the card's whole width.
    EXPECT_EQ(d->confirmButton()->width(), d->card()->width());
    QTest::keyClick(d, Qt::Key_Escape);
    QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(d->isVisible());
    // The dialog may be deleted once it closes, so the wait below goes through a guarded pointer
    // and accepts either a deleted or a hidden dialog.
    QPointer<CommonDialog> guard(d);
    QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(confirms, 1);
    EXPECT_TRUE(test::waitUntil([&] { return !guard || !guard->isVisible(); }, 15000));

    DialogUtil::showCommonDialogOneButton(
        "内容", [&] { ++confirms; }, "提示", true, "知道了");
    d = shownDialog();
    EXPECT_EQ(d->confirmButton()->text(), "知道了");
    QTest::keyClick(d, Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());

    auto task = DialogUtil::showCommonDialog(
        "内容", [] {}, "确定");
    d = shownDialog();
    QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(5, 5));  // outside the card
    EXPECT_FALSE(d->isVisible());
    test::runTask(std::move(task));
    // Still 1 from the first dialog: closing the second one with Escape did not run its confirm
    // callback, which would have made it 2.
    EXPECT_EQ(confirms, 1);
}

TEST(EmptyView, PictureAndText) {
    EmptyView view;
    view.resize(300, 200);
    view.show();
    EXPECT_EQ(view.textLabel()->text(), "暂无数据");
    EXPECT_EQ(view.picture()->size(), QSize(64, 40));
    EXPECT_FALSE(view.picture()->pixmap().isNull());
    // The gap counts the rows strictly between the two: a picture whose bottom is 99 and a label
    // at y = 108 give 108 - 99 - 1 = 8.
    EXPECT_EQ(view.textLabel()->y() - view.picture()->geometry().bottom() - 1, 8);
    EXPECT_LE(qAbs(view.picture()->geometry().center().x() - 150), 1);
}
