/*
 * Draws a flat text button from a Look: the constructor puts its size and weight into the widget's
 * font, sizeHint() measures the text with that font, and paintEvent() centres the text on the
 * rounded fill.
 */
#include "controls/ui/painted_button.h"

#include <QPainter>

namespace vorlen::controls {

PaintedButton::PaintedButton(const QString& text, Look look, QWidget* parent)
    : QAbstractButton(parent), _look(look) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setPixelSize(_look.fontPx);
    f.setBold(_look.bold);
    setFont(f);
}

QSize PaintedButton::sizeHint() const {
    const QSize t = fontMetrics().size(Qt::TextSingleLine, text());
    // Padding counts on both sides: text 30 wide with padX 16 asks for 62.
    return {t.width() + 2 * _look.padX, t.height() + 2 * _look.padY};
}

void PaintedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(_look.fill);
    p.drawRoundedRect(QRectF(rect()), _look.radius, _look.radius);
    p.setPen(_look.text);
    p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace vorlen::controls
