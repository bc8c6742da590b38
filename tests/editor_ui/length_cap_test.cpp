/*
 * Checks that the editor refuses input that would push a document past the character limit,
 * whether it arrives as keys, an input method commit or a paste. The fixture starts ten characters
 * short of the cap, and the tests read the document length, the caret and the recorded toast after
 * sending Qt events.
 */
#include "editor/custom_quill_controller.h"
#include "editor/rich_document.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/config/app_configure_util.h"
#include "support/recording_toast_notifier.h"
#include "support/test_support.h"
#include "ui_test_helpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QTest>

using namespace vorlen::editor;

namespace {

const QString kRefusal = QStringLiteral("您的文本内容已超过6000字的上限，请选择截断上传！");

// A writable editor over a document of 5990 characters (the final line break included), the
// caret at the end of its text.
class LengthCapTest : public ::testing::Test {
protected:
    void SetUp() override {
        vorlen::AppConfigureUtil::instance().reset();  // the default limit of 6000
        edit.resize(600, 300);
        edit.show();
        controller.updateSelection(TextSelection::collapsed(5989));
    }
    [[nodiscard]] bool refused() const { return test::hasToast(toasts, kRefusal); }

    // Declaration order matters: the controller keeps a pointer to the document and the editor one
    // to the controller, so they are built in this order and destroyed in reverse.
    vorlen::test::RecordingToastNotifier toasts;
    RichDocument doc{Delta().insert(QString(5989, QLatin1Char('a')) + QStringLiteral("\n"))};
    CustomQuillController controller{&doc, nullptr};
    MyQuillEditor edit{&controller};
};

TEST_F(LengthCapTest, TypingFillsTheCapAndTheNextKeyIsRefusedWithTheToast) {
    QTest::keyClicks(&edit, QStringLiteral("bbbbbbbbbb"));
    EXPECT_EQ(doc.length(), 6000);
    EXPECT_FALSE(refused());
    QTest::keyClick(&edit, Qt::Key_C);
    EXPECT_EQ(doc.length(), 6000);
    EXPECT_TRUE(doc.plainText().endsWith(QStringLiteral("bbbbbbbbbb\n")));
    EXPECT_TRUE(refused());
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(5999));
    // Deleting and replacing a selection by shorter text stay allowed at the cap.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(doc.length(), 5999);
    // Replacing 20 characters by one gives 5999 - 20 + 1 = 5980.
    controller.updateSelection(TextSelection{0, 20});
    QTest::keyClicks(&edit, QStringLiteral("x"));
    EXPECT_EQ(doc.length(), 5980);
}

TEST_F(LengthCapTest, OneCommitOrPasteOfElevenIsRefusedWholeAndTenFits) {
    QInputMethodEvent eleven;
    // 5990 + 11 = 6001 is one over the cap, and nothing of the commit is kept, not even the ten
    // characters that would fit.
    eleven.setCommitString(QString(11, QChar(0x4F60)));
    QApplication::sendEvent(&edit, &eleven);
    EXPECT_EQ(doc.length(), 5990);
    EXPECT_TRUE(refused());
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(5989));

    // Without this the toast of the refused commit would satisfy the wait for the paste below.
    toasts.calls.clear();
    QGuiApplication::clipboard()->setText(QString(11, QLatin1Char('p')));
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return refused(); }, 15000));
    EXPECT_EQ(doc.length(), 5990);

    QInputMethodEvent ten;
    ten.setCommitString(QString(10, QChar(0x4F60)));
    QApplication::sendEvent(&edit, &ten);
    EXPECT_EQ(doc.length(), 6000);
}

}  // namespace
