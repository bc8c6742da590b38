/*
 * Draws an integer that counts to each new target. setValue aims the animation, whose ticks write
 * the rounded number to _shown and ask for a repaint; paintEvent draws only _shown, while value()
 * already gives the target.
 */
#include "notes/search/ui/number_roll_text.h"

#include <QPainter>

#include <cmath>

#include "foundation/theme.h"

namespace vorlen::notes {

NumberRollText::NumberRollText(int value, QWidget* parent)
    : QWidget(parent),
      _previous(value),
      _current(value),
      _shown(value),
      _color(Theme::current().colors.primaryText) {
    _animation.setDuration(kDurationMs);
    _animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const int n = int(std::lround(v.toDouble()));
        if (n != _shown) {
            _shown = n;
            update();
        }
    });
    connect(&_animation, &QVariantAnimation::finished, this, [this] {
        _shown = _current;
        update();
    });
}

void NumberRollText::setValue(int value) {
    if (value == _current) {
        return;
    }
    // Starting from _shown keeps an interrupted roll smooth: stopped at 40 on its way from 0 to
    // 100, a new value of 10 counts from 40 down to 10.
    _previous = _shown;
    _current = value;
    _animation.stop();
    _animation.setStartValue(double(_previous));
    _animation.setEndValue(double(_current));
    _animation.start();
    updateGeometry();
}

void NumberRollText::setTextColor(const QColor& color) {
    _color = color;
    update();
}

QSize NumberRollText::sizeHint() const {
    const QFontMetrics m(font());
    // Both ends count, so a roll from 120 to 9 keeps room for three digits.
    return QSize(m.horizontalAdvance(QString::number(qMax(qAbs(_current), qAbs(_previous)))) + 4, m.height());
}

void NumberRollText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(_color);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignBottom, text());
}

}  // namespace vorlen::notes
