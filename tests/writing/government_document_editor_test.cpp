/*
 * Drives a visible editor window with synthetic mouse, wheel and key events and checks how it
 * follows a growing text, scrolls during a drag, and handles paragraph styles, undo and indents.
 * Text enters as whole Markdown versions through the controller; results are read back from the
 * scroll bar, the document or the buttons. Each test gets its own controller and view, and the
 * window must be exposed before positions and focus mean anything. Drag scrolling is timed by a
 * fake clock that the test installs before the drag, while other waits use the Qt event loop.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QWheelEvent>

#include "editor/rich_document.h"
#include "editor/rich_text_controller.h"
#include "editor/ui/my_quill_editor.h"
#include "support/fake_clock.h"
#include "writing/government_document_controller.h"
#include "writing/ui/government_document_editor.h"

using namespace vorlen::writing;
using vorlen::editor::TextSelection;

namespace {

// With an empty tail a shorter result is a prefix of a longer one, so calls with rising counts
// look like one text being streamed.
QString longDocument(int paragraphs, const QString& tail = {}) {
    QString md = QStringLiteral("# 关于开展年度检查的通知\n\n");
    for (int i = 0; i < paragraphs; ++i) {
        md += QStringLiteral("第%1段：为进一步加强管理，现将有关事项通知如下，请各部门认真贯彻落实。\n\n")
                  .arg(i + 1);
    }
    return md + tail;
}

class GovernmentEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = std::make_unique<GovernmentDocumentEditor>(&controller);
        view->resize(900, 520);
        view->show();
        // A fatal failure here makes gtest skip the test body, so no test measures scroll
        // positions in a window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    vorlen::editor::MyQuillEditor* editor() const { return view->editorView(); }
    QWidget* viewport() const { return editor()->viewport(); }
    QScrollBar* bar() const { return editor()->verticalScrollBar(); }
    // `button` is the one that caused the event and `buttons` those still held, so a move passes
    // NoButton with the held button and a release passes NoButton as held. The event goes straight
    // to the viewport, which lets `pos` lie outside it, such as y = -30.
    void mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, pos, viewport()->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &e);
    }
    // One wheel notch is 120 units in Qt and positive means up: wheel(3) sends 360 and scrolls
    // towards the start, wheel(-1) goes one notch towards the end.
    void wheel(int steps) {
        const QPointF at(200, 200);
        QWheelEvent e(at, viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport(), &e);
    }
    void stream(const QString& markdown) {
        controller.replaceMarkdown(markdown);
        QApplication::processEvents();
    }

    // Declared before the view so that it is destroyed after it, because the view is built on a
    // pointer to this controller.
    GovernmentDocumentController controller;
    std::unique_ptr<GovernmentDocumentEditor> view;
};

TEST_F(GovernmentEditorTest, WhileStreamingItIsReadOnlyAndKeepsTheEndInView) {
    view->setReadOnly(true);
    view->setStreaming(true);
    EXPECT_EQ(view->modeText(), QStringLiteral("只读"));
    EXPECT_TRUE(controller.component()->readOnly());
    for (int n = 10; n <= 60; n += 10) {
        stream(longDocument(n));
    }
    // Without a document taller than the viewport both values below would be 0 and the comparison
    // would prove nothing.
    ASSERT_GT(bar()->maximum(), 0);
    QTRY_COMPARE(bar()->value(), bar()->maximum());
    EXPECT_TRUE(view->isFollowingStream());
}

TEST_F(GovernmentEditorTest, ScrollingUpStopsFollowingAndRestingNearTheEndResumes) {
    view->setReadOnly(true);
    view->setStreaming(true);
    stream(longDocument(60));
    QTRY_COMPARE(bar()->value(), bar()->maximum());
    wheel(3);
    EXPECT_FALSE(view->isFollowingStream());
    const int kept = bar()->value();
    stream(longDocument(80));
    // The pending events must run before the position is compared; otherwise a jump that was
    // merely queued would go unnoticed.
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
    EXPECT_EQ(bar()->value(), kept);
    EXPECT_LT(bar()->value(), bar()->maximum());
    // The limit of 200 notches ends the loop if following never resumes, and the assertion after
    // it then reports the failure.
    for (int i = 0; i < 200 && !view->isFollowingStream(); ++i) {
        wheel(-1);
    }
    ASSERT_TRUE(view->isFollowingStream());
    // Following resumes within this distance of the end, so the bar need not be at its maximum
    // yet; the next version has to take it there.
    EXPECT_LE(bar()->maximum() - bar()->value(), GovernmentDocumentEditor::kFollowRestDistance);
    stream(longDocument(100));
    QTRY_COMPARE(bar()->value(), bar()->maximum());
}

TEST_F(GovernmentEditorTest, ManyVersionsInOneFrameJumpOnce) {
    view->setReadOnly(true);
    view->setStreaming(true);
    stream(longDocument(30));
    QTRY_COMPARE(bar()->value(), bar()->maximum());
    // Attached after the view has settled on 30 paragraphs, so it counts only moves caused by the
    // 40 versions that follow (31 to 70).
    QSignalSpy moved(bar(), &QScrollBar::valueChanged);
    for (int n = 31; n <= 70; ++n) {
        controller.replaceMarkdown(longDocument(n));  // no event processing in between: one frame
    }
    QTRY_COMPARE(bar()->value(), bar()->maximum());
    QApplication::processEvents();
    EXPECT_GE(moved.count(), 1);
    // A jump for each version would give about 40 signals; the bound of two shows that they are
    // merged.
    EXPECT_LE(moved.count(), 2);
}

TEST_F(GovernmentEditorTest, ADragAboveTheViewportScrollsAtFullSpeedAndExtendsTheSelection) {
    vorlen::test::ScopedFakeClock clock;
    controller.replaceMarkdown(longDocument(80));
    QApplication::processEvents();
    // Starting halfway leaves room to scroll up, so the distance measured below is not cut short
    // at the top.
    bar()->setValue(bar()->maximum() / 2);
    const int start = bar()->value();
    mouse(QEvent::MouseButtonPress, {120, 200}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, {120, 150}, Qt::NoButton, Qt::LeftButton);
    // The drag runs upwards, so the pressed position is the end of the selection. It has to stay
    // there while scrolling moves the start.
    const int pressed = controller.component()->selection().end();
    mouse(QEvent::MouseMove, {120, -30}, Qt::NoButton, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(view->autoScrollVelocity(-30), -520);
    clock.clock.advance(496);  // 31 ticks of 16 ms
    // The bar value falls while scrolling up, so this difference is positive. 520 px/s over 0.496
    // s is 257.92 px, and the tolerance of 1 covers the whole-pixel bar.
    const double moved = start - bar()->value();
    EXPECT_NEAR(moved, 520 * 0.496, 1);  // 31 ticks of 16 ms at 520 px/s
    const TextSelection sel = controller.component()->selection();
    EXPECT_EQ(sel.end(), pressed);
    // The pointer is above the viewport, so the selection reaches the text at the top visible edge
    // (y = 1) instead of a position at y = -30.
    EXPECT_EQ(sel.start(), editor()->cursorForPosition(QPoint(120, 1)).position());
    mouse(QEvent::MouseButtonRelease, {120, -30}, Qt::LeftButton, Qt::NoButton);
    const int released = bar()->value();
    // Time goes on after the release; a tick that was still active would move the bar.
    clock.clock.advance(200);
    EXPECT_EQ(bar()->value(), released);
    // Inside the top zone the speed lies between the inner and the outer one.
    EXPECT_DOUBLE_EQ(view->autoScrollVelocity(56), 0);
    // At y = 56 the speed is 0. Just inside that border it must stay below 81 px/s upwards, far
    // from the 520 reached at the edge.
    EXPECT_DOUBLE_EQ(view->autoScrollVelocity(55.9999) > -81, true);
    // The edge gives the same speed as y = -30 above, so going further out makes it no faster.
    EXPECT_DOUBLE_EQ(view->autoScrollVelocity(0), -520);
    // Ten pixels above the bottom edge the sign is positive, which means scrolling down.
    EXPECT_GT(view->autoScrollVelocity(viewport()->height() - 10), 80);
}

TEST_F(GovernmentEditorTest, ASecondaryButtonOrAReadOnlyDocumentStartsNoAutoScroll) {
    vorlen::test::ScopedFakeClock clock;
    controller.replaceMarkdown(longDocument(80));
    QApplication::processEvents();
    bar()->setValue(bar()->maximum() / 2);
    const int start = bar()->value();
    mouse(QEvent::MouseButtonPress, {120, 200}, Qt::RightButton, Qt::RightButton);
    mouse(QEvent::MouseMove, {120, -30}, Qt::NoButton, Qt::RightButton);
    clock.clock.advance(300);
    EXPECT_EQ(bar()->value(), start);
    // Ends the first drag, so that the left-button drag below starts with no button held.
    mouse(QEvent::MouseButtonRelease, {120, -30}, Qt::RightButton, Qt::NoButton);

    // The same left drag that scrolls an editable document must leave the bar where it was, so
    // `start` still serves for the comparison.
    view->setReadOnly(true);
    mouse(QEvent::MouseButtonPress, {120, 200}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, {120, 150}, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, {120, -30}, Qt::NoButton, Qt::LeftButton);
    clock.clock.advance(300);
    EXPECT_EQ(bar()->value(), start);
    mouse(QEvent::MouseButtonRelease, {120, -30}, Qt::LeftButton, Qt::NoButton);
}

TEST_F(GovernmentEditorTest, ParagraphStylesWaitForTheCaretAndSetTheLine) {
    controller.replaceMarkdown(QStringLiteral("会议通知\n\n请准时参加。"));
    QApplication::processEvents();
    QAbstractButton* title = view->segment(GovernmentParagraphStyle::documentTitle);
    QAbstractButton* body = view->segment(GovernmentParagraphStyle::body);
    ASSERT_TRUE(title && body);
    EXPECT_EQ(title->objectName(), QStringLiteral("government-paragraph-style-documentTitle"));
    EXPECT_EQ(title->text(), QStringLiteral("标题1"));
    EXPECT_FALSE(title->isEnabled());
    EXPECT_EQ(title->toolTip(), QStringLiteral("请先在正文中定位光标"));

    const QTextBlock first = editor()->document()->firstBlock();
    const QRect line = editor()->cursorRect(QTextCursor(first));
    // The click lands 20 px right of the first line's start and places the caret there, which is
    // what enables the style buttons.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, line.center() + QPoint(20, 0));
    QTRY_VERIFY(title->isEnabled());
    EXPECT_TRUE(title->toolTip().isEmpty());
    QTest::mouseClick(title, Qt::LeftButton);
    const QString plain = controller.document()->plainText();
    // The paragraph's attributes are held by its line break, so they are read at the first '\n'
    // and not at a letter.
    QJsonObject attrs = controller.document()->attributesAt(int(plain.indexOf('\n')));
    EXPECT_EQ(attrs.value("header").toInt(), 1);
    EXPECT_EQ(attrs.value("align").toString(), "center");
    EXPECT_TRUE(editor()->hasFocus());
    EXPECT_EQ(editor()->document()->firstBlock().blockFormat().alignment() & Qt::AlignHCenter,
              Qt::AlignHCenter);

    QTest::mouseClick(body, Qt::LeftButton);
    const QString after = controller.document()->plainText();
    attrs = controller.document()->attributesAt(int(after.indexOf('\n')));
    // The body style removes both header and align and puts two ideographic spaces (U+3000) in
    // front of the line.
    EXPECT_TRUE(attrs.isEmpty());
    EXPECT_TRUE(after.startsWith(QStringLiteral("\u3000\u3000")));
    // Both steps are undone one by one.
    ASSERT_TRUE(view->undoButton()->isEnabled());
    // One undo takes back the body style alone, so the line is a level 1 header again.
    QTest::mouseClick(view->undoButton(), Qt::LeftButton);
    EXPECT_EQ(controller.document()
                  ->attributesAt(int(controller.document()->plainText().indexOf('\n')))
                  .value("header")
                  .toInt(),
              1);
}

TEST_F(GovernmentEditorTest, UndoAndRedoAreOffWhileReadOnlyAndTheChipSaysSo) {
    controller.replaceMarkdown(QStringLiteral("第一版"));
    controller.replaceMarkdown(QStringLiteral("第二版"));
    QApplication::processEvents();
    EXPECT_EQ(view->modeText(), QStringLiteral("可编辑"));
    EXPECT_TRUE(view->undoButton()->isEnabled());
    EXPECT_FALSE(view->redoButton()->isEnabled());
    view->setReadOnly(true);
    EXPECT_EQ(view->modeText(), QStringLiteral("只读"));
    EXPECT_FALSE(view->undoButton()->isEnabled());
    // A click on the disabled button must leave the second version in place.
    QTest::mouseClick(view->undoButton(), Qt::LeftButton);
    EXPECT_TRUE(controller.document()->plainText().contains(QStringLiteral("第二版")));
    view->setReadOnly(false);
    // Leaving read-only mode puts the caret at the start of the document.
    EXPECT_EQ(controller.component()->selection(), TextSelection::collapsed(0));
    QTest::mouseClick(view->undoButton(), Qt::LeftButton);
    EXPECT_TRUE(controller.document()->plainText().contains(QStringLiteral("第一版")));
    EXPECT_TRUE(view->redoButton()->isEnabled());
    QTRY_VERIFY(editor()->hasFocus());
}

TEST_F(GovernmentEditorTest, TypingIntoAnIndentKeepsTheOfficialForm) {
    int changes = 0;
    view->setOnChanged([&changes] { ++changes; });
    controller.replaceMarkdown(QStringLiteral("正文"));
    QApplication::processEvents();
    EXPECT_EQ(changes, 1);
    editor()->setFocus();
    // Offset 2 lies right behind the two indent spaces, so each Backspace aims at the indent; the
    // text must still hold both afterwards.
    controller.component()->updateSelection(TextSelection::collapsed(2));
    QTest::keyClick(editor(), Qt::Key_Backspace);
    QTest::keyClick(editor(), Qt::Key_Backspace);
    EXPECT_EQ(controller.document()->plainText(), QStringLiteral("\u3000\u3000正文\n"));
    QTest::keyClicks(editor(), QStringLiteral("x"));
    EXPECT_TRUE(controller.document()->plainText().startsWith(QStringLiteral("\u3000\u3000")));
    // One change came from the Markdown and at least one more from the keys. The exact number is
    // left open.
    EXPECT_GE(changes, 2);
}

}  // namespace
