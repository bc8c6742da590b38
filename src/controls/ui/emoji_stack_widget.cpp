#include "controls/ui/emoji_stack_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"

namespace vorlen::controls {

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
    setFixedSize(400, 300);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
}

int EmojiStackWidget::columns() const {
    return std::max(1, (width() - 2 * kPadding) / kCell);
}

QRect EmojiStackWidget::cellRect(int index) const {
    const int c = columns();
    return {kPadding + (index % c) * kCell, kPadding + (index / c) * kCell - _scroll, kCell, kCell};
}

int EmojiStackWidget::indexAt(QPoint pos) const {
    if (pos.x() < kPadding || pos.y() < kPadding) {
        return -1;
    }
    const int col = (pos.x() - kPadding) / kCell;
    const int row = (pos.y() - kPadding + _scroll) / kCell;
    const int index = row * columns() + col;
    return col < columns() && index < _emoji.size() ? index : -1;
}

void EmojiStackWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::current().colors.surface);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    p.setClipRect(rect().adjusted(kPadding, kPadding, -kPadding, -kPadding));
    QFont f = font();
    f.setPixelSize(25);
    f.setWeight(QFont::Medium);
    p.setFont(f);
    p.setPen(Theme::current().colors.primaryText);
    for (int i = 0; i < _emoji.size(); ++i) {
        const QRect cell = cellRect(i);
        if (cell.bottom() < 0 || cell.top() > height()) {
            continue;
        }
        if (i == _hover) {
            p.fillRect(cell, Theme::current().colors.controlHover);
        }
        const QString text = _emoji[i].character();
        if (!text.isEmpty()) {
            // One line, no wrap, clipped to its cell.
            p.save();
            p.setClipRect(cell, Qt::IntersectClip);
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
    const int rows = (int(_emoji.size()) + columns() - 1) / columns();
    const int maxScroll = std::max(0, rows * kCell - (height() - 2 * kPadding));
    _scroll = std::clamp(_scroll - event->angleDelta().y() / 3, 0, maxScroll);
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
    const EmojiModel picked = _emoji.at(at);
    if (_onSelected) {
        _onSelected(picked);
    }
    if (_onClose) {
        _onClose();
    }
    if (_sendPoint) {
        _sendPoint(PointActionType::emotionSelect);
    }
}

}  // namespace vorlen::controls
