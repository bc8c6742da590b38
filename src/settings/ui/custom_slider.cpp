/*
 * Draws a row of step points with a larger thumb over a track, and turns clicks on a point into a
 * new current value. Every place is computed from the widget's width through position(), which
 * painting, hit testing and tool tips all share. A tap changes the value at once, starts the
 * thumb's animation and then calls the owner's callback. The animation only moves the drawn thumb
 * and track, so the value is already final while they still travel.
 */
#include "settings/ui/custom_slider.h"

#include <QEasingCurve>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::settings::ui {

CustomSlider::CustomSlider(double value, QList<double> steps, std::function<QString(double)> label,
                           std::function<void(double)> onChanged, QWidget* parent)
    : QWidget(parent),
      _steps(std::move(steps)),
      _label(std::move(label)),
      _onChanged(std::move(onChanged)),
      _current(value) {
    setObjectName(QStringLiteral("customSlider"));
    setFixedHeight(kCell);
    setMouseTracking(true);
    _move.setDuration(200);
    _move.setEasingCurve(QEasingCurve::InCubic);
    // Both lengths take the same number: the track starts at kCell / 2 and the thumb is centred at
    // _pointLeft + kCell / 2, so the green track ends under the thumb's centre.
    connect(&_move, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _pointLeft = v.toDouble();
        _trackLength = _pointLeft;
        update();
    });
}

QSize CustomSlider::sizeHint() const {
    return {300, kCell};
}

// The comparison of doubles is exact, so the value must be one taken from the step list, not a
// recomputed one.
int CustomSlider::currentIndex() const {
    return static_cast<int>(_steps.indexOf(_current));
}

// With a width of 300 and 8 steps the points lie (300 - 20) / 7 = 40 apart, so step 2 starts at
// 80. The guard avoids a division by zero for a single step and puts an unknown value at the left
// edge.
double CustomSlider::position(int index) const {
    const auto n = _steps.size();
    if (n < 2 || index < 0) {
        return 0;
    }
    return index * double(width() - kCell) / double(n - 1);
}

QRect CustomSlider::cellRect(int index) const {
    return QRect(qRound(position(index)), 0, kCell, kCell);
}

bool CustomSlider::isActiveStep(int index) const {
    return index >= 0 && index < _steps.size() && _steps.at(index) < _current;
}

// A running animation aims at an end computed from the old width, so it is stopped and the thumb
// jumps to its new place. The first resize also gives the thumb its starting place.
void CustomSlider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _move.stop();
    _pointLeft = position(currentIndex());
    _trackLength = _pointLeft;
}

void CustomSlider::onPointTap(double value) {
    if (value == _current || !_steps.contains(value)) {
        return;
    }
    // The new value must be stored before position(currentIndex()) is read, or the animation would
    // end at the old step. It starts from the drawn _pointLeft, so a tap during a move continues
    // from there without a jump.
    _current = value;
    _move.stop();
    _move.setStartValue(_pointLeft);
    _move.setEndValue(position(currentIndex()));
    _move.start();
    if (_onChanged) {
        _onChanged(value);
    }
}

int CustomSlider::stepAt(QPoint pos) const {
    for (int i = 0; i < _steps.size(); ++i) {
        if (cellRect(i).contains(pos)) {
            return i;
        }
    }
    return -1;
}

void CustomSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (const int i = stepAt(event->position().toPoint()); i >= 0) {
            onPointTap(_steps.at(i));
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void CustomSlider::mouseMoveEvent(QMouseEvent* event) {
    setCursor(stepAt(event->position().toPoint()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

bool CustomSlider::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int i = stepAt(help->pos());
        if (i >= 0 && _label) {
            // Above the point, never below it.
            const QRect cell = cellRect(i);
            const QString label = _label(_steps.at(i));
            const QPoint above = mapToGlobal(QPoint(cell.center().x(), -28));
            QToolTip::showText(above, plainToolTip(label), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

void CustomSlider::paintEvent(QPaintEvent*) {
    const ThemeColors& colors = Theme::current().colors;
    const QColor active = colors.brandGreen;
    const QColor inactive = colors.appColorAlpha10;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double mid = height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(inactive);
    p.drawRoundedRect(QRectF(kCell / 2.0, mid - kTrack / 2.0, std::max(0, width() - kCell), kTrack), 2, 2);
    p.setBrush(active);
    p.drawRoundedRect(QRectF(kCell / 2.0, mid - kTrack / 2.0, _trackLength, kTrack), 2, 2);
    for (int i = 0; i < _steps.size(); ++i) {
        // As a QRectF the cell at 0 has its centre at 10; an integer QRect would round it to 9.
        const QRectF cell = cellRect(i);
        p.setPen(QPen(isActiveStep(i) ? active : inactive, 2));
        p.setBrush(colors.surface);
        p.drawEllipse(
            QRectF(cell.center().x() - kStepPoint / 2.0, mid - kStepPoint / 2.0, kStepPoint, kStepPoint));
    }
    const double offset = (kCell - kActivePoint) / 2.0;
    p.setPen(QPen(active, 2));
    p.setBrush(colors.surface);
    p.drawEllipse(QRectF(_pointLeft + offset, mid - kActivePoint / 2.0, kActivePoint, kActivePoint));
}

}  // namespace vorlen::settings::ui
