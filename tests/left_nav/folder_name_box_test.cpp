/*
 * Tests the small box for typing a folder name, from key presses to the frame that reaches the
 * service. The open helper connects the box's submit callback to the section's folder operation,
 * so a submitted name takes the same route as in the program. A box that has closed is recognised
 * by its guarded pointer turning null, while one that stays open must keep its text.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "left_nav/left_nav_fixture.h"
#include "notes/folders/ui/folder_name_box.h"

using namespace vorlen;

class FolderNameBoxTest : public test::FolderTreeTest {
protected:
    void SetUp() override {
        FolderTreeTest::SetUp();
        addFolder(1, 0, "Work");
        startControllers();
        window.resize(400, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    /// A name box whose submit runs the folder operation as the section does.
    QPointer<FolderNameBox> open(const QString& folderId, const QString& kind,
                                 std::optional<QString> initial = {}) {
        // The guarded pointer returned to the test turns null when the box is deleted, which is
        // how the tests detect closing.
        auto* box = new FolderNameBox(
            &window, QRect(10, 10, 100, 20),
            [this, folderId, kind](const QString& name) {
                // The operation is chosen by a prefix on the name, as in "rename:Jobs" or
                // "new:Plans". The error message is the text shown when a refusal brings none of
                // its own.
                return section->performFolderOperation(
                    folderId, kind + name,
                    {.errorMessage = QStringLiteral("同级目录下已存在相同名称的文件夹")});
            },
            std::move(initial));
        return box;
    }
    QWidget window;
};

TEST_F(FolderNameBoxTest, TrimmedNamesAreSentEmptyOnesAndUnchangedOnesAreNot) {
    auto box = open("1", "rename:", QStringLiteral("Work"));
    QTest::keyClick(box->field(), Qt::Key_Return);  // unchanged: closes without a request
    ASSERT_TRUE(test::waitUntil([&] { return box.isNull(); }));
    EXPECT_TRUE(sock->framesOf("rename_folder").isEmpty());

    box = open("", "new:");
    // Only spaces leave nothing after trimming: no request is sent, but unlike an unchanged rename
    // the box stays open.
    QTest::keyClicks(box->field(), "   ");
    QTest::keyClick(box->field(), Qt::Key_Return);
    ASSERT_TRUE(test::settleWithService(*service));  // a create it sent has arrived
    ASSERT_FALSE(box.isNull());
    EXPECT_TRUE(sock->framesOf("create_folder").isEmpty());

    box->field()->setText("  Plans  ");
    QTest::mouseClick(box->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return box.isNull(); }));
    EXPECT_EQ(sentOf("create_folder").value("name").toString(), "Plans");
}

TEST_F(FolderNameBoxTest, AFailureKeepsTheBoxOpenWithTheTypedNameAndNamesStopAtTwenty) {
    // A refusal without a message makes the operation fall back on the errorMessage given in open,
    // which the toast then shows after its prefix.
    local::SyncAnswer refusal;
    refusal.code = 400;
    refusal.omitMessage = true;
    sock->answers["create_folder"] = refusal;
    auto box = open("", "new:");
    // Five characters more than the field takes; the surplus is dropped while typing, so 20
    // remain.
    QTest::keyClicks(box->field(), QString(25, u'x'));
    EXPECT_EQ(box->field()->text().size(), FolderNameBox::kMaxNameLength);
    QTest::keyClick(box->field(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !toasts.calls.empty(); }));
    // The toast can appear before the box has finished its submission, so that is awaited
    // separately.
    ASSERT_TRUE(test::waitUntil([&] { return !box->submitting(); }));
    EXPECT_FALSE(box.isNull());
    EXPECT_EQ(box->field()->text(), QString(20, u'x'));
    EXPECT_TRUE(toasts.calls.back().startsWith("top|创建文件夹失败: 同级目录下已存在相同名称的文件夹|"));

    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(390, 290));  // outside
    ASSERT_TRUE(test::waitUntil([&] { return box.isNull(); }));
}
