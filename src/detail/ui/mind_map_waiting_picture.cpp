/*
 * Animates a small picture of a map while it is shown. Showing the widget notes the start time and
 * starts a basic timer; each tick only asks for a repaint, and painting works out the highlight's
 * position from the clock. A late or dropped tick therefore makes the sweep jump but does not slow
 * it.
 */
#include "detail/ui/mind_map_waiting_picture.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

#include "foundation/theme.h"

namespace vorlen::detail::ui {
namespace {

constexpr int kFrameMs = 30;
constexpr QSizeF kBlock(72, 34);

}  // namespace

MindMapWaitingPicture::MindMapWaitingPicture(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mindMapWaitingPicture"));
    setFixedSize(kWidth, kHeight);
}

void MindMapWaitingPicture::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each show restarts the sweep from its beginning, since painting counts from this moment.
    _started = QDateTime::currentMSecsSinceEpoch();
    _timer.start(kFrameMs, this);
}

void MindMapWaitingPicture::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _timer.stop();
}

void MindMapWaitingPicture::timerEvent(QTimerEvent* event) {
    // A tick of another timer on this widget belongs to the base class.
    if (event->timerId() == _timer.timerId()) {
        update();
        return;
    }
    QWidget::timerEvent(event);
}

void MindMapWaitingPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = Theme::current().colors;
    // Centred vertically: (120 - 34) / 2 puts the root's top at 43.
    const QRectF root(QPointF(8, (kHeight - kBlock.height()) / 2), kBlock);
    const QRectF upper(QPointF(kWidth - 8 - kBlock.width(), 12), kBlock);
    const QRectF lower(QPointF(kWidth - 8 - kBlock.width(), kHeight - 12 - kBlock.height()), kBlock);
    // The bracket: out of the root, a vertical spine, then into each child.
    const qreal spine = (root.right() + upper.left()) / 2;
    QPainterPath lines;
    lines.moveTo(root.right(), root.center().y());
    lines.lineTo(spine, root.center().y());
    lines.moveTo(spine, upper.center().y());
    lines.lineTo(spine, lower.center().y());
    lines.moveTo(spine, upper.center().y());
    lines.lineTo(upper.left(), upper.center().y());
    lines.moveTo(spine, lower.center().y());
    lines.lineTo(lower.left(), lower.center().y());
    p.setPen(QPen(c.shimmerBase, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(lines);
    // The blocks with their two bars, under the sweeping shine.
    const double t = double((QDateTime::currentMSecsSinceEpoch() - _started) % kSweepMs) / kSweepMs;
    // The shift runs from -width to +width: 375 ms into a sweep t is 0.25 and the shift -120. The
    // bright stops lie outside the widget at both ends, so the wrap to the next sweep does not
    // show.
    const double shift = (t * 2 - 1) * width();
    QLinearGradient shine(QPointF(shift, 0), QPointF(shift + width(), 0));
    shine.setColorAt(0.3, c.shimmerBase);
    shine.setColorAt(0.5, c.shimmerShine);
    shine.setColorAt(0.7, c.shimmerBase);
    for (const QRectF& block : {root, upper, lower}) {
        p.setPen(QPen(c.shimmerBase, 1.5));
        p.setBrush(c.surface);
        p.drawRoundedRect(block, 6, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(shine);
        p.drawRoundedRect(QRectF(block.left() + 8, block.top() + 8, block.width() - 16, 6), 3, 3);
        p.drawRoundedRect(QRectF(block.left() + 8, block.top() + 20, block.width() - 30, 6), 3, 3);
    }
}

}  // namespace vorlen::detail::ui
