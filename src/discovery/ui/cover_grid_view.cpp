/*
 * Paints a grid of cover cards on one viewport, without a widget per card. Positions are computed
 * on demand from the viewport's width and the scroll bar's value, and painting and hit testing use
 * the same rectangle methods, so a mark is clickable where it is drawn. New cards or a new size
 * recompute the scroll range first. Pictures are asked for while painting; when CoverImages
 * reports a change, the viewport repaints and asks again. Clicks leave as card indexes, except a
 * tap on a reload mark, which is handled here.
 */
#include "discovery/ui/cover_grid_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <cmath>

#include "discovery/ui/cover_images.h"
#include "foundation/theme.h"

namespace vorlen::discovery::ui {

namespace {

constexpr int kRadius = 6;
constexpr int kDeleteSize = 20;

// The box is 8 pixels wider than the text and 16 high, and stays 4 pixels inside the cover.
// QRect's bottom() is the last row inside, so a top of bottom() - 19 puts the box's last row at
// bottom() - 4.
void paintBadge(QPainter& p, const QRect& cover, const QString& text, bool top) {
    const Theme& theme = Theme::current();
    const QFont font = theme.font(theme.fonts.caption - 2);
    const int width = QFontMetrics(font).horizontalAdvance(text) + 8;
    const QRect box = top ? QRect(cover.right() - width - 3, cover.top() + 4, width, 16)
                          : QRect(cover.right() - width - 3, cover.bottom() - 19, width, 16);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.colors.loadingBox);
    p.drawRoundedRect(box, 3, 3);
    p.setPen(theme.colors.onDark);
    p.setFont(font);
    p.drawText(box, Qt::AlignCenter, text);
}

constexpr int kReloadSize = 32;

/// The grey refresh mark: an open ring with an arrow head.
void paintReloadMark(QPainter& p, const QRect& mark) {
    const ThemeColors& c = Theme::current().colors;
    p.save();
    p.setPen(QPen(c.tertiaryText, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF ring = QRectF(mark).adjusted(6, 6, -6, -6);
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock: the
    // ring starts at 60 degrees and runs 300, leaving the gap between 0 and 60.
    p.drawArc(ring, 60 * 16, 300 * 16);
    // The tip sits on the ring's 60 degree end: half the radius right of the centre (cos 60) and
    // 0.067 of the height below the top ((1 - sin 60) / 2). For a 32 pixel mark the ring is 20
    // wide, so the tip is 5 right and 1.34 down.
    const QPointF tip(ring.center().x() + ring.width() / 2 * 0.5, ring.top() + ring.height() * 0.067);
    p.drawLine(tip, tip + QPointF(-5, -3));
    p.drawLine(tip, tip + QPointF(-1, 6));
    p.restore();
}

/// The default cover: a pale card with a book's outline.
void paintDefaultCover(QPainter& p, const QRect& cover) {
    const ThemeColors& c = Theme::current().colors;
    p.setPen(Qt::NoPen);
    p.setBrush(c.placeholderFill);
    p.drawRect(cover);
    const int w = cover.width() / 3;
    const QRect book(cover.center().x() - w / 2, cover.center().y() - w * 2 / 3, w, w * 4 / 3);
    p.setPen(QPen(c.placeholderBar, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(book, 3, 3);
    p.drawLine(book.left() + w / 4, book.top(), book.left() + w / 4, book.bottom());
}

}  // namespace

CoverGridView::Layout CoverGridView::layoutFor(int width) {
    Layout l;
    // Divides what the margins and the four gaps leave. A width of 1000 gives (1000 - 32 - 64) / 5
    // = 180, a cover 240 high and a row of 240 + 6 + 22 + 18 + 16 = 302. The lower bound of 1
    // keeps a very narrow viewport from giving zero or negative cells.
    l.cellWidth = std::max(1, (width - 2 * kMargin - (kColumns - 1) * kSpacing) / kColumns);
    l.coverHeight = static_cast<int>(std::floor(4.0 * l.cellWidth / 3.0));
    l.rowHeight = l.coverHeight + 6 + kTitleHeight + kCountHeight + kSpacing;
    return l;
}

CoverGridView::CoverGridView(CoverImages* images, QWidget* parent)
    : QAbstractScrollArea(parent), _images(images) {
    setObjectName(QStringLiteral("coverGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::PointingHandCursor);
    if (_images) {
        connect(_images, &CoverImages::changed, viewport(), qOverload<>(&QWidget::update));
    }
}

void CoverGridView::setCards(QList<CoverCard> cards) {
    _cards = std::move(cards);
    // The range depends on the number of cards, so it follows the new list before the repaint; the
    // scroll bar clamps its own value if the list got shorter.
    updateScrollRange();
    viewport()->update();
}

void CoverGridView::setDeleteMode(bool on) {
    if (on == _deleteMode) {
        return;
    }
    _deleteMode = on;
    viewport()->update();
}

// The row height includes the gap below, which is taken off again, so gaps belong to no card. At a
// width of 1000 and no scroll, index 7 is row 1, column 2: left 16 + 2 * 196 = 408, top 16 + 302 =
// 318. The index is not checked against the cards.
QRect CoverGridView::cardRect(int index) const {
    const Layout l = layoutFor(viewport()->width());
    const int row = index / kColumns;
    const int column = index % kColumns;
    return QRect(kMargin + column * (l.cellWidth + kSpacing),
                 kMargin + row * l.rowHeight - verticalScrollBar()->value(), l.cellWidth,
                 l.rowHeight - kSpacing);
}

QRect CoverGridView::coverRect(int index) const {
    const QRect card = cardRect(index);
    return QRect(card.topLeft(), QSize(card.width(), layoutFor(viewport()->width()).coverHeight));
}

QRect CoverGridView::deleteRect(int index) const {
    const QRect cover = coverRect(index);
    // The mark sticks out 4 pixels above the cover and 3 past its right edge, so part of it lies
    // outside cardRect.
    return QRect(cover.right() - kDeleteSize + 4, cover.top() - 4, kDeleteSize, kDeleteSize);
}

QRect CoverGridView::reloadRect(int index) const {
    // Any failed condition gives an empty rectangle, which contains no point; callers can
    // therefore use the result both to decide on drawing and to test a tap.
    if (index < 0 || index >= _cards.size() || !_cards.at(index).reloadMark || !_images ||
        !_images->reloadable(_cards.at(index).chain)) {
        return {};
    }
    const QRect cover = coverRect(index);
    return QRect(cover.center() - QPoint(kReloadSize / 2, kReloadSize / 2), QSize(kReloadSize, kReloadSize));
}

int CoverGridView::indexAt(const QPoint& point) const {
    for (int i = 0; i < _cards.size(); ++i) {
        if (cardRect(i).contains(point)) {
            return i;
        }
    }
    return -1;
}

void CoverGridView::updateScrollRange() {
    const Layout l = layoutFor(viewport()->width());
    // Rounds up to whole rows: 11 cards give (11 + 4) / 5 = 3.
    const int rows = static_cast<int>((_cards.size() + kColumns - 1) / kColumns);
    const int content = 2 * kMargin + rows * l.rowHeight;
    // Three rows of 302 make a content of 938; in a viewport 600 high the bar runs from 0 to 338.
    // Content that fits gives a range of 0.
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(l.rowHeight / 4 + 1);
}

void CoverGridView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

// There are no child widgets to move: cardRect subtracts the scroll value, so a repaint is enough.
void CoverGridView::scrollContentsBy(int, int) {
    viewport()->update();
}

void CoverGridView::paintCard(QPainter& p, int index, const QRect& cover) const {
    const CoverCard& card = _cards.at(index);
    const Theme& theme = Theme::current();
    QPainterPath clip;
    clip.addRoundedRect(cover, kRadius, kRadius);
    p.save();
    // The rounded clip is meant for the picture alone; the restore below lifts it before the
    // badges and the text under the cover are drawn.
    p.setClipPath(clip);
    // The first call for a chain starts its load, so covers outside the painted rows are not
    // loaded until they are scrolled to.
    const std::optional<QImage> picture = _images ? _images->image(card.chain) : std::nullopt;
    if (picture) {
        // Fill the box, cropping what overflows (the cover fit).
        const QImage scaled =
            picture->scaled(cover.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // Centres the crop. A square picture for a 180 by 240 cover is scaled to 240 by 240, and
        // 30 pixels are cut from the left and the right.
        const QPoint offset((scaled.width() - cover.width()) / 2, (scaled.height() - cover.height()) / 2);
        p.drawImage(cover.topLeft(), scaled, QRect(offset, cover.size()));
    } else {
        paintDefaultCover(p, cover);
    }
    p.restore();
    if (const QRect mark = reloadRect(index); !mark.isEmpty()) {
        paintReloadMark(p, mark);
    }
    if (card.waiting) {
        paintBadge(p, cover, QStringLiteral("待同步"), true);
    }
    if (card.selfMade) {
        paintBadge(p, cover, QStringLiteral("自建"), false);
    }
    // bottom() is the cover's last row, so adding 7 leaves the 6 pixel gap that layoutFor counts.
    const QRect title(cover.left(), cover.bottom() + 7, cover.width(), kTitleHeight);
    p.setPen(theme.colors.primaryText);
    p.setFont(theme.font(theme.fonts.body));
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(card.title, Qt::ElideRight, title.width()));
    p.setPen(theme.colors.tertiaryText);
    p.setFont(theme.font(theme.fonts.caption));
    p.drawText(QRect(cover.left(), title.bottom() + 1, cover.width(), kCountHeight),
               Qt::AlignLeft | Qt::AlignVCenter, card.count);
    if (_deleteMode) {
        const QRect mark = deleteRect(index);
        p.setPen(Qt::NoPen);
        p.setBrush(theme.colors.dangerRed);
        p.drawEllipse(mark);
        p.setPen(QPen(theme.colors.onDark, 2));
        p.drawLine(mark.center() + QPoint(-5, 0), mark.center() + QPoint(5, 0));
    }
}

void CoverGridView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const Layout l = layoutFor(viewport()->width());
    const int scroll = verticalScrollBar()->value();
    // With rows of 302, a scroll of 400 starts at row (400 - 16) / 302 = 1. The last row is
    // rounded down and then raised by one, which may reach past the view; the loop stops at the
    // first index without a card.
    const int firstRow = std::max(0, (scroll - kMargin) / std::max(1, l.rowHeight));
    const int lastRow = (scroll + viewport()->height()) / std::max(1, l.rowHeight) + 1;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const int index = row * kColumns + column;
            if (index >= _cards.size()) {
                return;
            }
            paintCard(p, index, coverRect(index));
        }
    }
}

void CoverGridView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint at = event->position().toPoint();
    if (_deleteMode) {
        // Tests the marks directly and not through indexAt, which would miss the part of a mark
        // outside its card.
        for (int i = 0; i < _cards.size(); ++i) {
            if (deleteRect(i).contains(at)) {
                Q_EMIT deleteClicked(i);
                return;
            }
        }
        return;  // in delete mode a card does not open
    }
    const int index = indexAt(at);
    if (index >= 0 && reloadRect(index).contains(at)) {
        // A non-empty reloadRect implies that _images is still there, so it needs no further
        // check. The reload takes the chain off the failed list, and the repaint then shows the
        // cover without its mark.
        _images->reload(_cards.at(index).chain);
        viewport()->update();
        return;
    }
    if (index >= 0) {
        Q_EMIT cardClicked(index);
    }
}

}  // namespace vorlen::discovery::ui
