/*
 * Drives dialogs with simulated mouse and key events on an exposed window, and checks after each
 * closing that the dialog object is destroyed and the count of open dialogs is back where it was.
 * The affirm and contact dialogs are handed the fixture's own counter and checked against 0. The
 * common dialog and the file-exists question are checked against the process-wide counter,
 * relative to the value read before the test body. Deletion may need the event loop, so the tests
 * hold dialogs in guarded pointers and wait for those to turn null.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "controls/ui/affirm_dialog_widget.h"
#include "controls/ui/contact_us.h"
#include "controls/ui/file_exist_dialog.h"
#include "foundation/dialog_counter.h"
#include "foundation/file_select_helper.h"
#include "foundation/ui/common_dialog.h"
#include "foundation/ui/widget_dialog_presenter.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace vorlen::controls;

namespace {

class DialogsTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so no test clicks on a window that
    // never appeared. The baseline is read instead of assumed to be 0 because the singleton keeps
    // its count across the tests of one process.
    void SetUp() override {
        window.resize(800, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        baseline = DialogCounter::instance().dialogCount();
    }
    // The prompt is static state of the helper and outlives the test, while the window given to
    // FileExistDialog::install is destroyed with the fixture. Emptying it keeps a later test from
    // starting with this one's prompt.
    void TearDown() override { FileSelectHelper::setExistPrompt({}); }

    // Opens with open(), which returns at once, so the test can go on to click. An empty function
    // means no callback. The exposure check is an EXPECT because gtest's ASSERT macros only work
    // in functions returning void.
    AffirmDialogWidget* affirm(std::function<void()> onCancel, std::function<void()> onConfirm) {
        auto* d = new AffirmDialogWidget(&window, "删除笔记", "删除后无法恢复", "确定删除",
                                         std::move(onCancel), std::move(onConfirm), &counter);
        d->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
        return d;
    }
    // A QPointer turns null only when its object is destroyed, so a dialog that is merely hidden
    // does not pass.
    static bool gone(const QPointer<QDialog>& d) {
        return vorlen::test::waitUntil([&] { return d.isNull(); }, 2000);
    }

    QWidget window;
    DialogCounter counter;
    int baseline = 0;
};

}  // namespace

TEST_F(DialogsTest, ConfirmationCancelWithAndWithoutCallback) {
    int cancels = 0;
    int confirms = 0;
    QPointer<QDialog> withCallback = affirm([&] { ++cancels; }, [&] { ++confirms; });
    EXPECT_EQ(counter.dialogCount(), 1);
    QTest::mouseClick(static_cast<AffirmDialogWidget*>(withCallback.data())->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(withCallback.isNull()) << "a given cancel callback only runs";
    QTest::mouseClick(static_cast<AffirmDialogWidget*>(withCallback.data())->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(confirms, 1);
    EXPECT_FALSE(withCallback.isNull()) << "the confirm callback closes it when it wants to";
    QTest::mouseClick(static_cast<AffirmDialogWidget*>(withCallback.data())->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(gone(withCallback));
    EXPECT_EQ(cancels, 1) << "the close icon runs no callback";
    EXPECT_EQ(counter.dialogCount(), 0);

    QPointer<QDialog> plain = affirm({}, [&] { ++confirms; });
    QTest::mouseClick(static_cast<AffirmDialogWidget*>(plain.data())->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(gone(plain)) << "without a callback 取消 closes";
    // Still 1 from the first dialog: closing the second by its cancel button must not run its
    // confirm callback.
    EXPECT_EQ(confirms, 1);
    EXPECT_EQ(counter.dialogCount(), 0);
}

TEST_F(DialogsTest, TheCountIsBalancedAfterEveryWayOfClosing) {
    using Close = std::function<void(AffirmDialogWidget*)>;
    // The confirm button is left out because the first test shows that it does not close the
    // dialog by itself. The last entry deletes the object without accept or reject, so the count
    // has to come down on destruction as well.
    const QList<QPair<const char*, Close>> ways = {
        {"close icon", [](AffirmDialogWidget* d) { QTest::mouseClick(d->closeButton(), Qt::LeftButton); }},
        {"outside tap",
         [](AffirmDialogWidget* d) { QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(3, 3)); }},
        {"escape", [](AffirmDialogWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"code", [](AffirmDialogWidget* d) { d->accept(); }},
        {"window closed", [](AffirmDialogWidget* d) { delete d; }},
    };
    for (const auto& [name, close] : ways) {
        QPointer<QDialog> d = affirm({}, {});
        // Each round relies on the one before it having brought the counter back to 0. A failure
        // here ends the whole test, not just the round.
        ASSERT_EQ(counter.dialogCount(), 1) << name;
        close(static_cast<AffirmDialogWidget*>(d.data()));
        EXPECT_TRUE(gone(d)) << name;
        EXPECT_EQ(counter.dialogCount(), 0) << name;
    }
    // Two open at once count twice.
    QPointer<QDialog> a = affirm({}, {});
    QPointer<QDialog> b = affirm({}, {});
    EXPECT_EQ(counter.dialogCount(), 2);
    b->reject();
    a->reject();
    EXPECT_TRUE(gone(a) && gone(b));
    EXPECT_EQ(counter.dialogCount(), 0);
}

TEST_F(DialogsTest, CommonDialogCountsInTheWindowCounter) {
    const QList<std::function<void(CommonDialog*)>> ways = {
        [](CommonDialog* d) { QTest::mouseClick(d->confirmButton(), Qt::LeftButton); },
        [](CommonDialog* d) { QTest::mouseClick(d->cancelButton(), Qt::LeftButton); },
        [](CommonDialog* d) { QTest::keyClick(d, Qt::Key_Escape); },
        [](CommonDialog* d) { QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(3, 3)); },
    };
    WidgetDialogPresenter presenter(&window);
    for (qsizetype i = 0; i < ways.size(); ++i) {
        // The presenter does not hand out the dialog, so the test has to look it up among the
        // window's children. The previous round waited for its dialog to be destroyed, so the
        // search cannot find an old one.
        CommonDialogOptions o;
        o.title = "标题";
        auto task = presenter.showCommonDialog(o);
        CommonDialog* d = nullptr;
        ASSERT_TRUE(vorlen::test::waitUntil([&] {
            d = window.findChild<CommonDialog*>();
            return d && d->isVisible();
        }));
        EXPECT_EQ(DialogCounter::instance().dialogCount(), baseline + 1) << i;
        // Taken before the dialog is acted on, since the raw pointer dangles once the dialog has
        // been deleted.
        QPointer<QDialog> guard(d);
        ways[i](d);
        EXPECT_TRUE(gone(guard)) << i;
        EXPECT_EQ(DialogCounter::instance().dialogCount(), baseline) << i;
    }
}

TEST_F(DialogsTest, FileExistsQuestionThroughTheFileHelper) {
    FileExistDialog::install(&window);
    for (const bool replace : {true, false}) {
        // The outer optional tells whether the coroutine has finished, the inner one holds its
        // answer. Pressing cancel must therefore give an inner false, which differs from an inner
        // optional that is empty.
        std::optional<std::optional<bool>> answer;
        // The coroutine reaches the answer through the lambda's captures, so both the lambda and
        // the answer must live until it ends. The round waits for the answer before it leaves this
        // scope.
        auto run = [&]() -> QCoro::Task<> { answer = co_await FileSelectHelper::showExistDialog("a.png"); };
        auto task = run();
        FileExistDialog* d = nullptr;
        ASSERT_TRUE(vorlen::test::waitUntil([&] {
            d = window.findChild<FileExistDialog*>();
            return d && d->isVisible();
        }));
        EXPECT_EQ(d->questionLabel()->text(), QString::fromUtf8("a.png 文件已存在 你要替换它吗？"));
        EXPECT_EQ(DialogCounter::instance().dialogCount(), baseline + 1);
        QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::keyClick(d, Qt::Key_Escape);
        QCoreApplication::processEvents();  // what the click and the key queued
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(answer) << "a click outside or Esc does nothing";
        QTest::mouseClick(replace ? d->replaceButton() : d->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(vorlen::test::waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, std::optional<bool>(replace));
        // The second round searches the window by type again, so the first round's dialog must be
        // gone by then.
        EXPECT_TRUE(vorlen::test::waitUntil([&] { return window.findChild<FileExistDialog*>() == nullptr; }));
        EXPECT_EQ(DialogCounter::instance().dialogCount(), baseline);
    }
}

TEST_F(DialogsTest, ContactUsClosesOnTheIconThePictureAndThePage) {
    const QList<std::function<void(ContactUs*)>> ways = {
        [](ContactUs* d) { QTest::mouseClick(d->closeButton(), Qt::LeftButton); },
        [](ContactUs* d) {
            // The click is sent to the dialog, so the picture's centre is mapped from the
            // picture's coordinates into the dialog's.
            QTest::mouseClick(d, Qt::LeftButton, {}, d->picture()->mapTo(d, d->picture()->rect().center()));
        },
        [](ContactUs* d) { QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(3, 3)); },
    };
    for (qsizetype i = 0; i < ways.size(); ++i) {
        QPointer<QDialog> d = new ContactUs(&window, &counter);
        d->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
        EXPECT_EQ(counter.dialogCount(), 1) << i;
        ways[i](static_cast<ContactUs*>(d.data()));
        EXPECT_TRUE(gone(d)) << i;
        EXPECT_EQ(counter.dialogCount(), 0) << i;
    }
}
