/*
 * Paints the assistant's small building blocks: a turning arc, an icon that can be tinted and
 * faded, and boxes that report clicks. Setters store a value and call update(), so painting
 * happens later from the stored state. A click is a left-button release that still lies inside the
 * widget; the pill box inherits this from ClickableBox.
 */
#include "assistant/ui/assistant_widgets.h"

#include <QMouseEvent>
#include <QPainter>

#include "foundation/ui/svg_assets.h"

namespace vorlen::assistant::ui {

Spinner::Spinner(int size, QColor color, QWidget* parent) : QWidget(parent), _color(color) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _turn.setInterval(60);
    connect(&_turn, &QTimer::timeout, this, [this] {
        // Steps of 30 degrees every 60 ms close the circle after 12 steps, about 720 ms; the
        // modulo brings 330 + 30 back to 0.
        _angle = (_angle + 30) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(_color, std::max(1.5, width() / 8.0));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const double m = pen.widthF();
    // drawArc counts in sixteenths of a degree and counter-clockwise, so the negated start makes
    // the 270 degree arc turn clockwise. The inset of one pen width keeps the stroke inside the
    // widget.
    p.drawArc(QRectF(rect()).adjusted(m, m, -m, -m), -_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent*) {
    // The timer runs between show and hide, so a hidden spinner asks for no repaints.
    _turn.start();
}

void Spinner::hideEvent(QHideEvent*) {
    _turn.stop();
}

IconButton::IconButton(QString asset, int size, QWidget* parent, std::optional<QColor> tint)
    : QWidget(parent), _asset(std::move(asset)), _tint(tint) {
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
}

void IconButton::setAsset(const QString& asset, std::optional<QColor> tint) {
    if (asset == _asset && tint == _tint) {
        return;
    }
    _asset = asset;
    _tint = tint;
    update();
}

void IconButton::setOpacity(double opacity) {
    _opacity = opacity;
    update();
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setOpacity(_opacity);
    const QPixmap pix = SvgAssets::pixmap(_asset, size(), devicePixelRatioF(), _tint);
    p.drawPixmap(rect(), pix);
}

void IconButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
    }
}

ClickableBox::ClickableBox(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
}

void ClickableBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
    }
}

void ClickableBox::enterEvent(QEnterEvent*) {
    if (onEnter) {
        onEnter();
    }
}

void ClickableBox::leaveEvent(QEvent*) {
    if (onLeave) {
        onLeave();
    }
}

PillBox::PillBox(QWidget* parent) : ClickableBox(parent) {}

void PillBox::setColors(QColor border, std::optional<QColor> fill) {
    _border = border;
    _fill = fill;
    update();
}

void PillBox::setRadius(double radius) {
    _radius = radius;
    update();
}

void PillBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(_border, 1));
    p.setBrush(_fill ? QBrush(*_fill) : Qt::NoBrush);
    // The half-pixel inset centres the 1 px border on whole pixels, so it is neither blurred nor
    // cut at the edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
}

}  // namespace vorlen::assistant::ui
