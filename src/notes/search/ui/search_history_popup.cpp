/*
 * Shows the stored searches as a scrollable list and reports which one was pressed, or that all
 * should be cleared; it does not change the history itself. Painting and hit testing both go
 * through rowRect(), which includes the scroll offset, so what is drawn and what reacts stay in
 * step. When the history signals a change, the pop-up resizes and repaints.
 */
#include "notes/search/ui/search_history_popup.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "notes/search/search_history.h"

namespace vorlen::notes {

SearchHistoryPopup::SearchHistoryPopup(SearchHistory& history, QWidget* parent)
    : QWidget(parent), _history(&history) {
    setObjectName(QStringLiteral("searchHistoryPopup"));
    // Without tracking, move events arrive only while a button is held, and rows would not light
    // up on hover.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoMousePropagation);
    connect(&history, &SearchHistory::changed, this, &SearchHistoryPopup::relayout);
    relayout();
}

void SearchHistoryPopup::relayout() {
    resize(sizeHint());
    update();
}

QSize SearchHistoryPopup::sizeHint() const {
    const int n = _history ? int(_history->items().size()) : 0;
    // An empty list gives 36 + 20 = 56 px and three entries give 36 + 96 + 8 = 140; six would need
    // 236 and are cut to 227, from where the wheel takes over.
    const int body = n == 0 ? 20 : n * kRowHeight + 8;
    return QSize(kWidth, qMin(kMaxHeight, kHeaderHeight + body));
}

QRect SearchHistoryPopup::rowRect(int index) const {
    // With no scroll, row 2 starts at 36 + 2 * 32 = 100; scrolled by 30 it starts at 70.
    return QRect(4, kHeaderHeight + index * kRowHeight - _scroll, kWidth - 8, kRowHeight);
}

QRect SearchHistoryPopup::clearAllRect() const {
    return QRect(kWidth - 32, 8, 20, 20);
}

int SearchHistoryPopup::rowAt(QPoint p) const {
    // Scrolled rows slide up behind the header, so without this test a press on the header could
    // pick a row that is not visible there.
    if (!_history || p.y() < kHeaderHeight) {
        return -1;
    }
    for (int i = 0; i < _history->items().size(); ++i) {
        if (rowRect(i).contains(p)) {
            return i;
        }
    }
    return -1;
}

void SearchHistoryPopup::paintEvent(QPaintEvent*) {
    const ThemeColors& c = Theme::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(c.controlBorder);
    p.setBrush(c.surface);
    p.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 8, 8);
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(c.secondaryText);
    p.drawText(QRect(12, 0, kWidth - 50, kHeaderHeight), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("搜索历史记录"));
    // The clear-all icon: a small bin, red while hovered.
    const QRect bin = clearAllRect().adjusted(4, 4, -4, -3);
    p.setPen(QPen(_clearHovered ? c.dangerRed : c.iconGrey, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawLine(bin.left() - 2, bin.top(), bin.right() + 2, bin.top());
    p.drawRect(bin.adjusted(0, 2, 0, 0));
    if (!_history) {
        return;
    }
    // The clip keeps scrolled rows from being painted over the header.
    p.setClipRect(QRect(0, kHeaderHeight, kWidth, height() - kHeaderHeight));
    const auto& items = _history->items();
    for (int i = 0; i < items.size(); ++i) {
        const QRect r = rowRect(i);
        p.setPen(Qt::NoPen);
        p.setBrush(i == _hovered ? c.historyHoverRow : c.surface);
        p.drawRoundedRect(r, 4, 4);
        p.setPen(QPen(c.iconGrey, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRect(r.left() + 8, r.center().y() - 6, 12, 12));
        p.setPen(c.primaryText);
        p.drawText(r.adjusted(28, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   items[i].content.value_or(QString()));
    }
}

void SearchHistoryPopup::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (clearAllRect().contains(pos)) {
        Q_EMIT clearAllRequested();
        return;
    }
    const int row = rowAt(pos);
    if (row >= 0 && _history) {
        // value_or returns a copy, so the text stays valid even if a receiver changes the history
        // during the signal.
        Q_EMIT entryChosen(_history->items().at(row).content.value_or(QString()));
    }
}

void SearchHistoryPopup::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
    const bool clear = clearAllRect().contains(pos);
    setCursor(row >= 0 || clear ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Repainting only when the target changes avoids a paint for each pixel of movement.
    if (row != _hovered || clear != _clearHovered) {
        _hovered = row;
        _clearHovered = clear;
        setToolTip(plainToolTip(clear ? QStringLiteral("清空历史记录") : QString()));
        update();
    }
}

void SearchHistoryPopup::leaveEvent(QEvent*) {
    _hovered = -1;
    _clearHovered = false;
    update();
}

void SearchHistoryPopup::wheelEvent(QWheelEvent* event) {
    const int n = _history ? int(_history->items().size()) : 0;
    const int maxScroll = qMax(0, kHeaderHeight + n * kRowHeight + 8 - height());
    // A usual wheel notch of 120 scrolls 30 px. With ten rows the content is 36 + 320 + 8 = 364
    // px, so in a 227 px pop-up the offset stops at 137.
    _scroll = qBound(0, _scroll - event->angleDelta().y() / 4, maxScroll);
    update();
}

}  // namespace vorlen::notes
