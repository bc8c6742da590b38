/*
 * Drives the horizontal scrolling of a table embed through real Qt events and reads the result
 * back from the embed's scroll state. A small fixture holds an editor with the table as its first
 * character, turns positions inside the table into viewport positions and sends mouse and wheel
 * events there. One test takes a table far wider than the editor through thumb drags, wheel turns
 * and the copy button, each step starting from the offset the previous one left. The other shows
 * that a table which fits has no bar and refuses the same input.
 */
#include "editor/custom_quill_controller.h"
#include "editor/delta_to_markdown.h"
#include "editor/embed_catalogue.h"
#include "editor/rich_document.h"
#include "editor/ui/embed_object_handler.h"
#include "editor/ui/my_quill_editor.h"
#include "editor/ui/table_embed_builder.h"
#include "support/recording_toast_notifier.h"
#include "ui_test_helpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

using namespace vorlen::editor;

namespace {

// `cellText` needs a %1, which QString::arg replaces with the column number: "%1" gives the cells
// "0" and "1" for two columns. Both rows are the same.
QJsonObject table(int columns, const QString& cellText) {
    QJsonArray headers;
    QJsonArray row;
    for (int c = 0; c < columns; ++c) {
        headers.append(QStringLiteral("列%1").arg(c));
        row.append(cellText.arg(c));
    }
    return QJsonObject{{"headers", headers}, {"rows", QJsonArray{row, row}}};
}

/// A 300-px editor holding one table, shown and painted once.
struct TableEditor {
    // The table sits at document offset 0, the offset used by the helpers below. The grab forces a
    // paint, so that `lastRect` has a rectangle to return when `at` dereferences it.
    explicit TableEditor(const QJsonObject& data)
        : doc(Delta().insertEmbed({{embed_kind::kTable, data}}).insert("\n")), controller(&doc, nullptr) {
        edit = std::make_unique<MyQuillEditor>(&controller);
        edit->resize(300, 400);
        edit->show();
        edit->grab();
    }
    EmbedPresenter* presenter() { return edit->embeds()->presenterAt(edit->document(), 0); }
    // Looked up anew on each call, so a test sees the state after its latest event. A state kept
    // in a variable is a snapshot and does not follow later scrolling.
    TableScrollState state() { return *tableEmbedScroll(presenter()); }
    // Embed-local coordinates to the viewport's.
    QPointF at(QPointF local) {
        // The rectangle is in document coordinates, hence the vertical scroll position is
        // subtracted. With the table at y = 10 and the editor scrolled by 4, local y = 16 becomes
        // 10 + 16 - 4 = 22.
        const QRectF r = *edit->embeds()->lastRect(0, edit->document());
        return r.topLeft() + local - QPointF(0, edit->verticalScrollBar()->value());
    }
    // `buttons` is the set of buttons held: LeftButton for a press or a drag, NoButton for a
    // release or a plain hover. sendEvent returns after the event is handled, so the state can be
    // checked right away.
    void mouse(QEvent::Type type, QPointF local, Qt::MouseButtons buttons) {
        const QPointF pos = at(local);
        QMouseEvent e(type, pos, edit->viewport()->mapToGlobal(pos), Qt::LeftButton, buttons, {});
        QApplication::sendEvent(edit->viewport(), &e);
    }
    // `delta` is the angle delta, 120 for one notch of an ordinary wheel. The pixel delta stays
    // empty.
    bool wheel(QPointF local, QPoint delta, Qt::KeyboardModifiers mods) {
        const QPointF pos = at(local);
        QWheelEvent e(pos, edit->viewport()->mapToGlobal(pos), {}, delta, Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(edit->viewport(), &e);
        return e.isAccepted();
    }

    // The controller is built from the address of `doc`, so `doc` has to be declared first. The
    // editor comes last and is destroyed before both.
    RichDocument doc;
    CustomQuillController controller;
    std::unique_ptr<MyQuillEditor> edit;
};

}  // namespace

TEST(TableScroll, AWideTableKeepsTheEditorsWidthAndScrollsItsBodyByBarAndWheel) {
    const QJsonObject data = table(12, QStringLiteral("第%1列里一段相当长的单元格文字"));
    TableEditor t(data);
    const QRectF rect = *t.edit->embeds()->lastRect(0, t.edit->document());
    TableScrollState s = t.state();
    EXPECT_LE(rect.right(), t.edit->viewport()->width());
    EXPECT_DOUBLE_EQ(s.viewWidth, rect.width());
    EXPECT_GT(s.contentWidth, 4 * s.viewWidth);  // columns as wide as their text, no wrapping
    ASSERT_FALSE(s.thumb.isEmpty());
    EXPECT_DOUBLE_EQ(s.offset, 0);
    const double maxOffset = s.contentWidth - s.viewWidth;

    // Dragging the thumb moves the body in proportion, clamped at both ends.
    const QPointF grip = s.thumb.center();
    t.mouse(QEvent::MouseButtonPress, grip, Qt::LeftButton);
    t.mouse(QEvent::MouseMove, grip + QPointF(20, 0), Qt::LeftButton);
    // The thumb's free travel stands for the whole hidden width. If 1500 px were hidden and the
    // thumb had 250 px to travel, 20 px of drag would give 20 * 1500 / 250 = 120.
    EXPECT_NEAR(t.state().offset, 20 * maxOffset / (s.viewWidth - s.thumb.width()), 0.01);
    // The pointer is also 40 px below the grip here: a drag goes on after it has left the bar.
    t.mouse(QEvent::MouseMove, grip + QPointF(2000, 40), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(t.state().offset, maxOffset);
    t.mouse(QEvent::MouseMove, grip + QPointF(-2000, 0), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(t.state().offset, 0);
    t.mouse(QEvent::MouseMove, grip + QPointF(30, 0), Qt::LeftButton);
    t.mouse(QEvent::MouseButtonRelease, grip + QPointF(30, 0), Qt::NoButton);
    const double dropped = t.state().offset;
    EXPECT_GT(dropped, 0);
    t.mouse(QEvent::MouseMove, grip + QPointF(200, 0), Qt::NoButton);
    EXPECT_DOUBLE_EQ(t.state().offset, dropped);  // released: moves no longer drag

    // A double click on the bar is two presses on it, not a selection of the table.
    t.mouse(QEvent::MouseButtonPress, t.state().thumb.center(), Qt::LeftButton);
    // The thumb's centre is read again for these events, since the drag has moved the thumb away
    // from `grip`.
    t.mouse(QEvent::MouseButtonRelease, t.state().thumb.center(), Qt::NoButton);
    t.mouse(QEvent::MouseButtonDblClick, t.state().thumb.center(), Qt::LeftButton);
    t.mouse(QEvent::MouseButtonRelease, t.state().thumb.center(), Qt::NoButton);
    EXPECT_TRUE(t.controller.selection().isCollapsed());
    EXPECT_DOUBLE_EQ(t.state().offset, dropped);

    // Shift+wheel and the horizontal wheel scroll the body; a plain wheel is the editor's.
    const QPointF body(40, 60);
    EXPECT_TRUE(t.wheel(body, {0, 120}, Qt::ShiftModifier));
    // One notch of 120 moves the body by 60 px, and turning up lowers the offset.
    EXPECT_DOUBLE_EQ(t.state().offset, std::max(0.0, dropped - 60));
    EXPECT_TRUE(t.wheel(body, {0, 1200}, Qt::ShiftModifier));
    EXPECT_DOUBLE_EQ(t.state().offset, 0);
    EXPECT_TRUE(t.wheel(body, {0, -120}, Qt::ShiftModifier));
    EXPECT_DOUBLE_EQ(t.state().offset, 60);
    // A hundred notches in one event, to run into the far end.
    EXPECT_TRUE(t.wheel(body, {-120 * 100, 0}, {}));
    EXPECT_DOUBLE_EQ(t.state().offset, maxOffset);
    // Only the offset is checked, as accepting a plain wheel is the editor's own affair.
    t.wheel(body, {0, -120}, {});
    EXPECT_DOUBLE_EQ(t.state().offset, maxOffset);

    // The copy button stays in the title bar, whatever the body's offset, and shows the pointer
    // over it; leaving the table or the editor clears that.
    ASSERT_TRUE(t.edit->viewport()->hasMouseTracking());
    t.mouse(QEvent::MouseMove, {s.viewWidth - 40, 16}, Qt::NoButton);
    EXPECT_TRUE(t.state().copyHovered);
    t.mouse(QEvent::MouseMove, body, Qt::NoButton);
    EXPECT_FALSE(t.state().copyHovered);
    t.mouse(QEvent::MouseMove, {s.viewWidth - 40, 16}, Qt::NoButton);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(t.edit.get(), &leave);
    EXPECT_FALSE(t.state().copyHovered);
    vorlen::test::RecordingToastNotifier toasts;
    // Emptied first, so that text left by an earlier copy cannot pass for this one.
    QGuiApplication::clipboard()->clear();
    t.mouse(QEvent::MouseButtonPress, {s.viewWidth - 40, 16}, Qt::LeftButton);
    t.mouse(QEvent::MouseButtonRelease, {s.viewWidth - 40, 16}, Qt::NoButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), DeltaToMarkdownConverter::convertTableToMarkdown(data));
    EXPECT_TRUE(test::hasToast(toasts, QStringLiteral("已复制为 Markdown")));
    EXPECT_DOUBLE_EQ(t.state().offset, maxOffset);
}

TEST(TableScroll, ANarrowTableFillsTheWidthAndNeverScrolls) {
    TableEditor t(table(2, QStringLiteral("%1")));
    const TableScrollState s = t.state();
    EXPECT_DOUBLE_EQ(s.contentWidth, s.viewWidth);
    EXPECT_TRUE(s.thumb.isEmpty());
    // Asked of the presenter directly: false means that it did not take the wheel.
    EXPECT_FALSE(t.presenter()->wheel({40, 60}, {0, -120}, Qt::ShiftModifier));
    // Without a bar, a press under the body is no scroll bar press.
    const QSizeF size = t.presenter()->size(s.viewWidth);
    EXPECT_FALSE(t.presenter()->press({s.viewWidth / 2, size.height() - 3}));
    EXPECT_DOUBLE_EQ(t.state().offset, 0);
}
