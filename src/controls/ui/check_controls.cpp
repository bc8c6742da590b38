/*
 * Paints a round checkbox and a sliding switch by hand. Neither changes its own state on a click:
 * it only calls its callback, and the owner answers with setChecked() or setValue(), which
 * repaint. The switch keeps its logical value apart from _progress, the animated thumb position
 * between 0 and 1 that painting uses.
 */
#include "controls/ui/check_controls.h"
#include "foundation/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vorlen::controls {
namespace {

const QColor& kChecked = Theme::current().colors.checkedGreen;
const QColor& kTrackOff = Theme::current().colors.switchTrackOff;

// Blends each channel linearly: t = 0 gives a, t = 1 gives b, and 0.2 to 0.8 at t = 0.5 gives 0.5.
// Alpha is not blended; the result is opaque.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

}  // namespace

CustomCheckbox::CustomCheckbox(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _onTap(std::move(onTap)) {
    setFixedSize(30, 30);
    // Without tracking, move events arrive only while a button is held, and the cursor would not
    // change on hover.
    setMouseTracking(true);
}

void CustomCheckbox::setChecked(bool checked) {
    if (_checked != checked) {
        _checked = checked;
        update();
    }
}

void CustomCheckbox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half of the 1.5 wide pen falls outside the path, so an inset of 0.75 keeps the whole outline
    // within boxRect().
    const QRectF box = QRectF(boxRect()).adjusted(0.75, 0.75, -0.75, -0.75);
    p.setPen(QPen(_checked ? kChecked : Theme::current().colors.tertiaryText, 1.5));
    p.setBrush(_checked ? kChecked : Theme::current().colors.clear);
    p.drawRoundedRect(box, 12, 12);
    if (_checked) {
        QPainterPath mark;
        mark.moveTo(box.left() + 5, box.center().y());
        mark.lineTo(box.center().x() - 1, box.bottom() - 5.5);
        mark.lineTo(box.right() - 4.5, box.top() + 6);
        p.setPen(QPen(Theme::current().colors.onDark, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(mark);
    }
}

void CustomCheckbox::mouseMoveEvent(QMouseEvent* event) {
    setCursor(boxRect().contains(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CustomCheckbox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && boxRect().contains(event->position().toPoint()) && _onTap) {
        _onTap();
    }
}

InternalSliderSwitch::InternalSliderSwitch(bool value, std::function<void(bool)> onChanged, Metrics metrics,
                                           QWidget* parent)
    : QWidget(parent),
      _onChanged(std::move(onChanged)),
      _metrics(metrics),
      _isSwitched(value),
      _progress(value ? 1 : 0) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    _slide.setDuration(200);
    _slide.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _progress = v.toDouble();
        update();
    });
}

QSize InternalSliderSwitch::sizeHint() const {
    return _metrics.track.toSize();
}

// Starts from the current _progress, so a change in mid-slide continues from where the thumb is:
// switched off at 0.4, it runs from 0.4 to 0. It does not call _onChanged, so the owner can call
// it from that callback without a loop.
void InternalSliderSwitch::setValue(bool value) {
    if (_isSwitched == value) {
        return;
    }
    _isSwitched = value;
    _slide.stop();
    _slide.setStartValue(_progress);
    _slide.setEndValue(value ? 1.0 : 0.0);
    _slide.start();
}

void InternalSliderSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(QPointF(0, 0), _metrics.track);
    p.setPen(Qt::NoPen);
    p.setBrush(mix(kTrackOff, Theme::current().colors.brandGreen, _progress));
    p.drawRoundedRect(track, std::min(20.0, track.height() / 2), std::min(20.0, track.height() / 2));
    const double m = _metrics.margin;
    // The distance the thumb's left edge covers. A track 40 wide with margin 2 and a thumb 16 wide
    // leaves 20, so at _progress 0.5 the thumb starts at 12.
    const double travel = track.width() - 2 * m - _metrics.thumb.width();
    const QRectF thumb(QPointF(m + travel * _progress, (track.height() - _metrics.thumb.height()) / 2),
                       _metrics.thumb);
    p.setBrush(Theme::current().colors.surface);
    p.drawEllipse(thumb);
}

void InternalSliderSwitch::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onChanged) {
        // Passes the value asked for; the switch stays as it is until setValue() is called, so an
        // owner can refuse the change.
        _onChanged(!_isSwitched);
    }
}

}  // namespace vorlen::controls
