/*
 * Checks two decisions behind the shell's shortcuts. The open key's action is a pure function of
 * two flags and is tested as a table. The quick search key is tested with key events sent to
 * widgets in an active window, while a bus handler counts the searches. Focus moves from a line
 * edit to a rich editor and back, so one counter shows the key working, held back and working
 * again.
 */
#include "shell/hot_keys.h"

#include "editor/custom_quill_controller.h"
#include "editor/editor_focus_count.h"
#include "editor/rich_document.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/event_bus.h"
#include "foundation/event_names.h"
#include "support/test_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vorlen;

TEST(HotKeys, OpenKeyMinimisesOnlyAFocusedShownWindow) {
    struct Case {
        bool minimized, focused;
        OpenKeyAction action;
    };
    // The rows cover the four combinations of both flags. A window that is minimised yet reports
    // focus, {true, true}, is still shown and not minimised.
    for (const Case c :
         {Case{false, true, OpenKeyAction::Minimize}, Case{false, false, OpenKeyAction::ShowAndFocus},
          Case{true, false, OpenKeyAction::ShowAndFocus}, Case{true, true, OpenKeyAction::ShowAndFocus}}) {
        EXPECT_EQ(openKeyAction(c.minimized, c.focused), c.action) << c.minimized << c.focused;
    }
}

TEST(HotKeys, ControlFEmitsQuickSearchOnceOnlyWhileNoEditorHasFocus) {
    QObject owner;
    QuickSearchKeyFilter::install(&owner);
    int searches = 0;
    QObject context;
    onEvent(bus::quickSearch, &context, [&] { ++searches; });

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    editor::RichDocument doc;
    editor::CustomQuillController controller(&doc, [] {}, editor::TextSelection{}, {});
    auto* edit = new editor::MyQuillEditor(&controller, &window);
    layout->addWidget(field);
    layout->addWidget(edit);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    field->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); }, 15000));
    QTest::keyClick(field, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(searches, 1);
    QTest::keyClick(field, Qt::Key_F);  // plain F types
    QTest::keyClick(field, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(field->text(), "f");

    edit->setFocus();
    // The wait is on the shared focus count and not on the widget's own focus, so the key is sent
    // once the editor has registered itself.
    ASSERT_TRUE(test::waitUntil([&] { return editor::EditorFocusCount::instance().count() >= 1; }, 15000));
    QTest::keyClick(edit, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(searches, 1);

    field->setFocus();
    // The count must be back to 0 before the next key, or that press would still be held back and
    // searches would stay at 1.
    ASSERT_TRUE(test::waitUntil([&] { return editor::EditorFocusCount::instance().count() == 0; }, 15000));
    QTest::keyClick(field, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(searches, 2);
}
