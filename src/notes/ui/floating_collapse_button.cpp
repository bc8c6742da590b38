/*
 * Paints a rounded, shadowed button and passes a left click on to the card expand controller. It
 * holds no state of its own, and `sizeHint()` and `paintEvent()` must use the same `kShadow`
 * margin for the box to fit its text.
 */
#include "notes/ui/floating_collapse_button.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "controls/card_expand_controller.h"
#include "foundation/theme.h"

namespace vorlen::notes::ui {

namespace {

const QString kText = QStringLiteral("收起");
constexpr int kShadow = 6;  // room around the box for its shadow

}  // namespace

FloatingCollapseButton::FloatingCollapseButton(controls::CardExpandController& controller, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("floatingCollapse"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_NoSystemBackground);
    // Set before the resize, because `sizeHint()` measures the text in the widget's font.
    setFont(Theme::current().font(14));
    resize(sizeHint());
}

QSize FloatingCollapseButton::sizeHint() const {
    const QFontMetrics fm(font());
    // The box gets 12 of padding left and right and 4 above and below. A font 20 high gives 20 + 8
    // + 12 = 40.
    return {fm.horizontalAdvance(kText) + 24 + 2 * kShadow, fm.height() + 8 + 2 * kShadow};
}

void FloatingCollapseButton::paintEvent(QPaintEvent*) {
    const ThemeColors& c = Theme::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    // Two soft shadows: a wide low one and a thin ring.
    for (int i = kShadow; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(ThemeColors::withAlpha(c.black, 0.14 / kShadow));
        p.drawRoundedRect(box.adjusted(-i, -i + 2, i, i + 2), 18 + i, 18 + i);
    }
    p.setPen(QPen(ThemeColors::withAlpha(c.black, 0.08), 1));
    p.setBrush(c.surface);
    p.drawRoundedRect(box, 18, 18);
    p.setPen(c.brandGreen);
    p.drawText(box, Qt::AlignCenter, kText);
}

void FloatingCollapseButton::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing after dragging off the button does nothing, which lets the user back out of a
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        _controller.executeFloatingCollapse();
    }
}

}  // namespace vorlen::notes::ui
