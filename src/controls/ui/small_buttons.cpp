/*
 * Holds small self-painted controls: a bubble with an arrow, an icon button with a hover face, and
 * two round arrow buttons. The round ones turn off without hiding the widget: a shown flag, false
 * at first, gates their clicks and decides what is painted. BackToTopButton works the flag out
 * from its scroll bar, while ScrollArrowButton is told through setShown() and fades. Where a
 * control takes clicks, it acts when the left button is released.
 */
#include "controls/ui/small_buttons.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>

#include "controls/scroll_controls.h"
#include "controls/ui/hover_regions.h"
#include "controls/ui/image_widget.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::controls {
namespace {

const QColor& kPopoverFill = Theme::current().colors.popoverFill;
const QColor& kPopoverText = Theme::current().colors.checkedGreen;

}  // namespace

SimplePopoverWidget::SimplePopoverWidget(QWidget* parent) : QWidget(parent) {
    // The bubble takes the upper 21 px, the arrow hangs into the 8 below.
    setFixedSize(120, 21 + 8);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SimplePopoverWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bubble(0.5, 0.5, 119, 20);
    QColor border = Theme::current().colors.brandGreen;
    border.setAlphaF(0.2f);
    // The arrow first: its bordered corner points down under the bubble's middle.
    p.save();
    // With the origin in the middle of the bubble's lower edge, the turned 6 px square shows its
    // lower half, reaching 3 * sqrt(2), about 4.2 px, down.
    p.translate(60, bubble.bottom());
    p.rotate(45);
    p.setPen(Qt::NoPen);
    p.setBrush(kPopoverFill);
    p.drawRect(QRectF(-3, -3, 6, 6));
    p.setPen(QPen(border, 1));
    // Only the two edges that meet at (3, 3) get a border: after the turn that corner is the tip,
    // and the other two edges lie under the bubble.
    p.drawLine(QPointF(3, -3), QPointF(3, 3));
    p.drawLine(QPointF(-3, 3), QPointF(3, 3));
    p.restore();
    p.setPen(QPen(border, 1));
    p.setBrush(kPopoverFill);
    p.drawRoundedRect(bubble, 4, 4);
    p.fillRect(QRectF(56, bubble.bottom() - 1, 8, 1.5), kPopoverFill);  // open the bubble over the arrow
    QFont f = font();
    f.setPixelSize(12);  // pixels, not points: the system's text scaling does not apply
    p.setFont(f);
    p.setPen(kPopoverText);
    p.drawText(bubble, Qt::AlignCenter, QStringLiteral("开始录音总结"));
}

BottomToolbar::BottomToolbar(const QString& icon, QSize iconSize, const QString& tip, QColor color,
                             std::function<void(QWidget*)> onTap, QWidget* parent)
    : QWidget(parent), _onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setToolTip(plainToolTip(tip));
    auto* box = new QHBoxLayout(this);
    // The extra 8 on the right is spacing kept inside the widget: paintEvent() leaves it out of
    // the hover face, though the click test in mouseReleaseEvent() still includes it.
    box->setContentsMargins(4, 4, 4 + 8, 4);
    auto* image = ImageWidget::showSvg(icon, iconSize, color, {}, this);
    box->addWidget(image);
}

void BottomToolbar::enterEvent(QEnterEvent*) {
    _hovered = true;
    update();
}

void BottomToolbar::leaveEvent(QEvent*) {
    _hovered = false;
    update();
}

void BottomToolbar::paintEvent(QPaintEvent*) {
    if (_hovered) {
        paintHoverFace(*this, QRectF(rect()).adjusted(0, 0, -8, 0));
    }
}

void BottomToolbar::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the widget cancels the tap, so a press can be dragged off. The action
    // receives this widget as its argument.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) {
        _onTap(this);
    }
}

BackToTopButton::BackToTopButton(QScrollBar* scroll, bool towardsEnd, QWidget* parent)
    : QWidget(parent), _scroll(scroll), _towardsEnd(towardsEnd) {
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
    // Both signals are needed: content that grows changes the maximum without moving the value.
    if (_scroll) {
        connect(_scroll, &QScrollBar::valueChanged, this, &BackToTopButton::evaluate);
        connect(_scroll, &QScrollBar::rangeChanged, this, &BackToTopButton::evaluate);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents);  // starts hidden
    evaluate();
}

void BackToTopButton::evaluate() {
    // Without a scroll bar, position and maximum are passed as empty optionals instead of a
    // misleading 0.
    const bool shown =
        back_to_top::shown(_scroll ? std::optional<double>(_scroll->value()) : std::nullopt,
                           _scroll ? std::optional<double>(_scroll->maximum()) : std::nullopt, _towardsEnd);
    // valueChanged comes with each scroll step, so an unchanged answer ends here without a
    // repaint.
    if (shown == _shown) {
        return;
    }
    _shown = shown;
    // Hidden, it must never catch a click meant for what lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents, !_shown);
    update();
}

void BackToTopButton::setTowardsEnd(bool towardsEnd) {
    if (_towardsEnd != towardsEnd) {
        _towardsEnd = towardsEnd;
        _shown = !_shown;  // evaluated afresh below
        evaluate();
        update();
    }
}

void BackToTopButton::paintEvent(QPaintEvent*) {
    if (!_shown) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Theme::current().colors.controlBorder, 1));
    p.setBrush(Theme::current().colors.surface);
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    QPainterPath arrow;
    // y grows downwards: dir 1 puts the tip at 23 under ends at 17, and dir -1 puts it at 17 above
    // ends at 23.
    const double dir = _towardsEnd ? 1 : -1;
    arrow.moveTo(14, 20 - 3 * dir);
    arrow.lineTo(20, 20 + 3 * dir);
    arrow.lineTo(26, 20 - 3 * dir);
    p.setPen(QPen(Theme::current().colors.primaryText, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arrow);
}

void BackToTopButton::mouseReleaseEvent(QMouseEvent* event) {
    if (!_shown || !_scroll || event->button() != Qt::LeftButton) {
        return;
    }
    // Having no start value, the animation begins at the bar's current position. The end is read
    // once at the click, so content that grows during the 400 ms is not followed.
    auto* anim = new QPropertyAnimation(_scroll, "value", this);
    anim->setDuration(400);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setEndValue(_towardsEnd ? _scroll->maximum() : 0);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

ScrollArrowButton::ScrollArrowButton(Direction direction, std::function<void()> onTap, int size, int iconSize,
                                     QWidget* parent)
    : QWidget(parent), _direction(direction), _onTap(std::move(onTap)), _iconSize(iconSize) {
    // Room for the shadow around the circle.
    setFixedSize(size + 8, size + 8);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TransparentForMouseEvents);  // starts hidden
}

void ScrollArrowButton::setShown(bool shown) {
    if (shown == _shown) {
        return;
    }
    _shown = shown;
    setAttribute(Qt::WA_TransparentForMouseEvents, !_shown);
    // Starts from the opacity reached so far, as no start value is set. Qt stops a fade still
    // running on the same property, so quick changes turn round smoothly instead of competing.
    auto* fade = new QPropertyAnimation(this, "opacity", this);
    fade->setDuration(150);
    fade->setEndValue(_shown ? 1.0 : 0.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ScrollArrowButton::setOpacity(double opacity) {
    _opacity = opacity;
    update();
}

void ScrollArrowButton::paintEvent(QPaintEvent*) {
    if (_opacity <= 0.0) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(_opacity);
    // At size 40 the widget is 48 square and this leaves a 40 x 40 circle. The larger inset is at
    // the bottom, where the shadow falls.
    const QRectF circle = QRectF(rect()).adjusted(4, 3, -4, -5);
    // A soft shadow 2 px below: a few widening rings of faint black.
    p.setPen(Qt::NoPen);
    // The widest ring comes first and the narrower ones lie over it, so the shade is one layer
    // thick at the rim and builds up towards the circle.
    for (int i = 4; i >= 1; --i) {
        p.setBrush(Theme::current().colors.scrollArrowShadow);
        p.drawEllipse(circle.translated(0, 2).adjusted(-i, -i, i, i));
    }
    p.setPen(QPen(Theme::current().colors.controlBorder, 1));
    p.setBrush(Theme::current().colors.surface);
    p.drawEllipse(circle);
    // An icon size of 20 gives 5: the chevron is then 10 high and 5 wide. dir only mirrors it,
    // moving the tip from right to left.
    const double half = _iconSize / 4.0;
    const QPointF c = circle.center();
    const double dir = _direction == Direction::right ? 1 : -1;
    QPainterPath chevron;
    chevron.moveTo(c.x() - half * dir / 2, c.y() - half);
    chevron.lineTo(c.x() + half * dir / 2, c.y());
    chevron.lineTo(c.x() - half * dir / 2, c.y() + half);
    p.setPen(
        QPen(Theme::current().colors.scrollArrowChevron, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(chevron);
}

void ScrollArrowButton::mouseReleaseEvent(QMouseEvent* event) {
    // _shown drops as soon as the fade-out begins, so a button that is still fading no longer
    // reacts.
    if (_shown && _onTap && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        _onTap();
    }
}

}  // namespace vorlen::controls
