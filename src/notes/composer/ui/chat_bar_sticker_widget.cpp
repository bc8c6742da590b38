/*
 * Paints a grid of emoji texts and reports the one that is pressed. Painting and hit-testing share
 * the same cell rectangles, which are computed from the current width, and the scroll offset links
 * them: it is subtracted when painting and added back when a pointer position is looked up.
 */
#include "notes/composer/ui/chat_bar_sticker_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "foundation/theme.h"

namespace vorlen::notes {

ChatBarStickerWidget::ChatBarStickerWidget(QList<EmojiModel> emojis,
                                           std::function<void(const QString&)> onTap, QWidget* parent)
    : QWidget(parent), _emojis(std::move(emojis)), _onTap(std::move(onTap)) {
    // Without tracking, move events arrive only while a button is held, and the hover face would
    // not follow the pointer.
    setMouseTracking(true);
    resize(kPanelSize);
}

int ChatBarStickerWidget::cellSize() const {
    // At the panel width of 400 this gives (400 - 9 * 8) / 10 = 32.
    return std::max(1, (width() - (kColumns - 1) * kColumnGap) / kColumns);
}

QRect ChatBarStickerWidget::cellRect(int index) const {
    const int s = cellSize();
    const int row = index / kColumns;
    const int column = index % kColumns;
    return {column * (s + kColumnGap), row * (s + kRowGap), s, s};
}

int ChatBarStickerWidget::indexAt(QPoint pos) const {
    const QPoint p = pos + QPoint(0, _scroll);
    for (int i = 0; i < _emojis.size(); ++i) {
        if (cellRect(i).contains(p)) {
            return i;
        }
    }
    // A position in a gap between cells ends here too, so pressing there does nothing.
    return -1;
}

void ChatBarStickerWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Theme::current().colors.surface);
    p.translate(0, -_scroll);
    QFont font = p.font();
    font.setPixelSize(15);
    font.setWeight(QFont::Medium);
    p.setFont(font);
    for (int i = 0; i < _emojis.size(); ++i) {
        const QRect cell = cellRect(i);
        if (i == _hovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::current().colors.editorActiveFace);
            p.drawRoundedRect(cell, 2, 2);
        }
        p.setPen(Theme::current().colors.editorText);
        p.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, _emojis[i].text());
    }
}

void ChatBarStickerWidget::mouseMoveEvent(QMouseEvent* event) {
    const int at = indexAt(event->position().toPoint());
    if (at != _hovered) {
        _hovered = at;
        update();
    }
}

void ChatBarStickerWidget::mousePressEvent(QMouseEvent* event) {
    const int at = indexAt(event->position().toPoint());
    if (at >= 0 && _onTap) {
        _onTap(_emojis[at].text());
    }
}

void ChatBarStickerWidget::leaveEvent(QEvent*) {
    _hovered = -1;
    update();
}

void ChatBarStickerWidget::wheelEvent(QWheelEvent* event) {
    // The last row has no gap below it: 100 emojis in cells of 32 need 10 * 42 - 10 = 410, so a
    // panel 300 high scrolls by at most 110.
    const int content = rowCount() * (cellSize() + kRowGap) - kRowGap;
    _scroll = std::clamp(_scroll - event->angleDelta().y() / 4, 0, std::max(0, content - height()));
    update();
}

}  // namespace vorlen::notes
