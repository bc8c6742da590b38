/*
 * Paints a faint full circle with a solid 100-degree arc over it and advances the arc from a timer
 * that the show and hide events start and stop.
 */
#include "writing/ui/progress_ring.h"

#include <QPainter>
#include <QTimerEvent>

#include "foundation/theme.h"

namespace vorlen::writing::ui {

ProgressRing::ProgressRing(int diameter, int stroke, QWidget* parent, QColor colour)
    : QWidget(parent),
      _stroke(stroke),
      _colour(colour.isValid() ? colour : Theme::current().colors.brandGreen) {
    setObjectName(QStringLiteral("progress-ring"));
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen straddles its path, so half the stroke would fall outside the widget; a stroke of 2
    // gives an inset of 1.5.
    const qreal inset = _stroke / 2.0 + 0.5;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QColor track = _colour;
    track.setAlphaF(0.18);
    p.setPen(QPen(track, _stroke));
    p.drawEllipse(box);
    p.setPen(QPen(_colour, _stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the minus sign turns the
    // ring clockwise.
    p.drawArc(box, -_angle * 16, 100 * 16);
}

void ProgressRing::showEvent(QShowEvent*) {
    _timer.start(16, this);
}

void ProgressRing::hideEvent(QHideEvent*) {
    _timer.stop();
}

void ProgressRing::timerEvent(QTimerEvent* event) {
    if (event->timerId() == _timer.timerId()) {
        _angle = (_angle + 6) % 360;
        update();
        return;
    }
    QWidget::timerEvent(event);
}

}  // namespace vorlen::writing::ui
