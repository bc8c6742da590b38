/*
 * Paints four small display widgets by hand: a dashed rule, gradient text, a progress bar and a
 * loading shimmer. Bar and dash rectangles come from the decorations helpers, and most colours are
 * read from the current theme at paint time, so a repaint picks up a theme change. The progress
 * bar is driven by bus events and the shimmer by a timer; both store or derive their state and
 * leave the drawing to paintEvent.
 */
#include "controls/ui/decorative_controls.h"

#include <QDateTime>
#include <QPainter>
#include <QPointer>

#include "controls/decorations.h"
#include "foundation/theme.h"

namespace vorlen::controls {

DashedLine::DashedLine(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DashedLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    for (const QRectF& r : decorations::dashes(width())) {
        p.fillRect(r, Theme::current().colors.controlBorder);
    }
}

GradientText::GradientText(QString text, QFont font, QColor from, QColor to, QWidget* parent)
    : QWidget(parent), _text(std::move(text)), _from(std::move(from)), _to(std::move(to)) {
    setFont(font);
}

QSize GradientText::sizeHint() const {
    return fontMetrics().size(Qt::TextSingleLine, _text);
}

void GradientText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Both points share one y, so the colour changes only from left to right. The gradient spans
    // the widget, not the text: in a widget wider than its text the last letters do not reach the
    // end colour.
    QLinearGradient g(QPointF(0, height() / 2.0), QPointF(width(), height() / 2.0));
    g.setColorAt(0, _from);
    g.setColorAt(1, _to);
    // drawText takes its colour from the pen, so the gradient has to be the pen's brush.
    p.setPen(QPen(QBrush(g), 1));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, _text);
}

CustomLinearProgressIndicator::CustomLinearProgressIndicator(QString eventName, EventBus& bus,
                                                             QWidget* parent)
    : QWidget(parent), _event(std::move(eventName)), _bus(bus) {
    setFixedHeight(4);
    QPointer<CustomLinearProgressIndicator> self(this);
    // Events that come while the bar is hidden are dropped, and it shows the old value until the
    // next one. The payload is clamped, so 1.7 fills the bar, and one that is not a number counts
    // as 0.
    _listener = _bus.on(_event, this, [self](const QVariant& payload) {
        if (self && self->isVisible()) {
            self->_progress = std::clamp(payload.toDouble(), 0.0, 1.0);
            self->update();
        }
    });
}

CustomLinearProgressIndicator::~CustomLinearProgressIndicator() {
    // The bus is held by reference and used here, so it must outlive the widget.
    _bus.off(_event, _listener);
}

void CustomLinearProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::current().colors.progressTrack);
    // At progress 0.25 a bar 200 wide is filled for 50 pixels.
    p.fillRect(QRectF(0, 0, width() * _progress, height()), Theme::current().colors.brandGreen);
}

ShimmerLoading::ShimmerLoading(std::optional<double> width, bool dark, QWidget* parent)
    : QWidget(parent), _width(width), _dark(dark), _started(QDateTime::currentMSecsSinceEpoch()) {
    setMinimumHeight(72);
    startTimer(30);
}

void ShimmerLoading::timerEvent(QTimerEvent*) {
    update();
}

void ShimmerLoading::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = Theme::current().colors;
    const QColor base = _dark ? c.shimmerDarkBase : c.shimmerBase;
    const QColor shine = _dark ? c.shimmerDarkShine : c.shimmerShine;
    // The phase comes from the clock, not from counting ticks, so late timer events do not slow
    // the sweep. 375 ms into a cycle t is 0.25, which at width 200 makes shift -100.
    const double t = double((QDateTime::currentMSecsSinceEpoch() - _started) % 1500) / 1500.0;
    // The shine sweeps left to right across the bars.
    const double shift = (t * 2 - 1) * width();
    QLinearGradient g(QPointF(shift, 0), QPointF(shift + width(), height()));
    // Base colour fills everything outside the 0.3 to 0.7 band; at t 0.5 the shift is 0 and the
    // shine crosses the centre.
    g.setColorAt(0.3, base);
    g.setColorAt(0.5, shine);
    g.setColorAt(0.7, base);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    const double window = this->window() ? this->window()->width() : width();
    for (const QRectF& r : decorations::shimmerBars(width(), _width, window)) {
        p.drawRoundedRect(r, 4, 4);
    }
}

}  // namespace vorlen::controls
