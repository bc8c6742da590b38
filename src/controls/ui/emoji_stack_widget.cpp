/*
 * Paints a scrolling grid of emoji in a panel of fixed size and turns a click on a cell into a
 * pick. Painting, hover and clicks take their geometry from `cellRect`, which applies the scroll
 * offset, so what is drawn and what is hit stay in step. The wheel changes that offset, and a pick
 * runs the callbacks in a fixed order: selection, close, usage point.
 */
#include "controls/ui/emoji_stack_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"

namespace vorlen::controls {

// Without a `sendPoint` the usage point goes to `SendPointManager`; a function passed in replaces
// that.
EmojiStackWidget::EmojiStackWidget(QList<EmojiModel> emojiList,
                                   std::function<void(const EmojiModel&)> onEmojiSelected,
                                   std::function<void()> onClose,
                                   std::function<void(PointActionType)> sendPoint, QWidget* parent)
    : QWidget(parent),
      _emoji(std::move(emojiList)),
      _onSelected(std::move(onEmojiSelected)),
      _onClose(std::move(onClose)),
      _sendPoint(sendPoint ? std::move(sendPoint)
                           : [](PointActionType t) { SendPointManager::sendPointActionType(t); }) {
    setFixedSize(kPanelSize);
    // Without tracking, move events come only while a button is held, and the hover would not
    // follow the pointer.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
}

QRect EmojiStackWidget::gridRect() const {
    return rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
}

// The grid is 400 - 20 = 380 wide; less nine gaps of 8 that leaves 308, so a cell is 30 and the 8
// left over stay empty at the right.
int EmojiStackWidget::cellSize() const {
    return std::max(1, (gridRect().width() - (kColumns - 1) * kColumnGap) / kColumns);
}

// Entry 23 is in column 3 of row 2: x = 10 + 3 * 38 = 124 and y = 10 + 2 * 40 = 90, less the
// scroll offset.
QRect EmojiStackWidget::cellRect(int index) const {
    const int s = cellSize();
    const QRect grid = gridRect();
    return {grid.left() + (index % kColumns) * (s + kColumnGap),
            grid.top() + (index / kColumns) * (s + kRowGap) - _scroll, s, s};
}

int EmojiStackWidget::indexAt(QPoint pos) const {
    // Scrolled cells reach into the padding, where they are clipped away; they must not be hit
    // there either. A point in a gap between cells also gives -1.
    if (!gridRect().contains(pos)) {
        return -1;
    }
    for (int i = 0; i < _emoji.size(); ++i) {
        if (cellRect(i).contains(pos)) {
            return i;
        }
    }
    return -1;
}

void EmojiStackWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::current().colors.surface);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    p.setClipRect(gridRect());
    QFont f = font();
    f.setPixelSize(15);
    f.setWeight(QFont::Medium);
    p.setFont(f);
    for (int i = 0; i < _emoji.size(); ++i) {
        const QRect cell = cellRect(i);
        if (cell.bottom() < 0 || cell.top() > height()) {
            continue;
        }
        if (i == _hover) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::current().colors.editorActiveFace);
            p.drawRoundedRect(cell, 2, 2);
        }
        const QString text = _emoji[i].character();
        if (!text.isEmpty()) {
            // One line, no wrap, clipped to its cell.
            p.save();
            // Intersecting keeps the grid's clip; replacing it would let a half-scrolled emoji
            // show in the padding.
            p.setClipRect(cell, Qt::IntersectClip);
            p.setPen(Theme::current().colors.editorText);
            p.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, text);
            p.restore();
        }
    }
}

void EmojiStackWidget::mouseMoveEvent(QMouseEvent* event) {
    const int at = indexAt(event->position().toPoint());
    if (at != _hover) {
        _hover = at;
        update();
    }
}

void EmojiStackWidget::leaveEvent(QEvent*) {
    _hover = -1;
    update();
}

void EmojiStackWidget::wheelEvent(QWheelEvent* event) {
    // Stops at both ends: no overscroll.
    const int content = rowCount() * (cellSize() + kRowGap) - kRowGap;
    // With 100 emoji the content is 10 * 40 - 10 = 390 high against a grid of 280, so scrolling
    // ends at 110. Content that fits gives 0.
    const int maxScroll = std::max(0, content - gridRect().height());
    // A usual wheel notch is 120, which moves the grid by 30.
    _scroll = std::clamp(_scroll - event->angleDelta().y() / 4, 0, maxScroll);
    update();
}

void EmojiStackWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const int at = indexAt(event->position().toPoint());
    if (at < 0) {
        return;
    }
    // Both are copied because `_onClose` may destroy the panel: after it, only locals are used.
    const EmojiModel picked = _emoji.at(at);
    const auto sendPoint = _sendPoint;
    if (_onSelected) {
        _onSelected(picked);
    }
    if (_onClose) {
        _onClose();
    }
    if (sendPoint) {
        sendPoint(PointActionType::emotionSelect);
    }
}

}  // namespace vorlen::controls
