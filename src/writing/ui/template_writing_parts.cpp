/*
 * Builds and paints small widgets in the colours of the current theme, which each paintEvent reads
 * afresh. The two animated buttons share one path: an event picks a target value, a
 * QPropertyAnimation owned by the button writes a property by name, and the property's setter
 * stores the value and requests the repaint that shows it. Chips are not painted here; they only
 * carry properties, and their check mark is set separately as an icon. The rest renders a
 * placeholder picture, draws a two-step progress row and empties layouts.
 */
#include "writing/ui/template_writing_parts.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>

#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::writing::ui {

// The checked state is set before the caller can connect to the button, so the initial value
// reaches no toggled handler.
QPushButton* chip(const QString& text, bool checked, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("chip", true);
    button->setCheckable(true);
    button->setChecked(checked);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Reads the button's "checkbox" property; where it was never set it counts as false and the icon
// is cleared. Nothing here follows later toggles, so it has to be called again after each change
// of the checked state.
void showCheckMark(QAbstractButton* button) {
    const bool mark = button->property("checkbox").toBool() && button->isChecked();
    button->setIcon(
        mark ? QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_chip_check.svg"), QSize(14, 14), 2.0))
             : QIcon());
    button->setIconSize(QSize(14, 14));
}

namespace {

/// The grey-green of a primary action without an action: the accent green half greyed.
QColor idleGreen() {
    const ThemeColors& c = Theme::current().colors;
    // Averages channel by channel: a red of 0.2 in one colour and 0.6 in the other gives 0.4. The
    // alpha is left at its default, opaque; the fading is done by the painter's opacity.
    return QColor::fromRgbF((c.brandGreen.redF() + c.secondaryText.redF()) / 2,
                            (c.brandGreen.greenF() + c.secondaryText.greenF()) / 2,
                            (c.brandGreen.blueF() + c.secondaryText.blueF()) / 2);
}

}  // namespace

QPushButton* primaryButton(const QString& label, QWidget* parent) {
    return new PrimaryActionButton(label, parent);
}

PrimaryActionButton::PrimaryActionButton(const QString& label, QWidget* parent) : QPushButton(label, parent) {
    setObjectName(QStringLiteral("primary-action-") + label);
    setProperty("primary", true);
    setMinimumHeight(46);
    setCursor(Qt::PointingHandCursor);
    // The property is found by its name, so this string must match the Q_PROPERTY declaration.
    _fade = new QPropertyAnimation(this, "faceOpacity", this);
    _fade->setDuration(160);
}

void PrimaryActionButton::setFaceOpacity(qreal opacity) {
    _opacity = opacity;
    update();
}

void PrimaryActionButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // Stopping first keeps a running fade from overwriting the new value. The new fade starts
        // at the opacity reached so far, so a quick disable and enable turns back without a jump.
        _fade->stop();
        _fade->setStartValue(_opacity);
        _fade->setEndValue(isEnabled() ? 1.0 : 0.55);
        if (isVisible()) {
            _fade->start();
        } else {
            // A hidden button has no fade to show, so it takes the final opacity at once and first
            // appears in the right state.
            setFaceOpacity(isEnabled() ? 1.0 : 0.55);
        }
    }
    QPushButton::changeEvent(event);
}

void PrimaryActionButton::paintEvent(QPaintEvent*) {
    const ThemeColors& c = Theme::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(_opacity);
    const QRectF face = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(face, 16, 16);
    p.fillPath(shape, isEnabled() ? c.brandGreen : idleGreen());
    // The inner glow: a translucent white that comes in from the top edge and fades out about
    // 20 below it (a blur of 20 shifted 4 up); weaker without an action.
    p.save();
    // The glow is a plain rectangle; without the clip it would fill the rounded top corners. The
    // restore below lifts the clip before the label is drawn.
    p.setClipPath(shape);
    QLinearGradient glow(face.topLeft(), face.topLeft() + QPointF(0, 20));
    glow.setColorAt(0, ThemeColors::withAlpha(c.onDark, isEnabled() ? 0.42 : 0.22));
    glow.setColorAt(1, ThemeColors::withAlpha(c.onDark, 0));
    p.fillRect(QRectF(face.left(), face.top(), face.width(), 20), glow);
    p.restore();
    QFont label = font();
    label.setPixelSize(15);
    label.setWeight(QFont::DemiBold);
    p.setFont(label);
    p.setPen(c.onDark);
    const QFontMetrics fm(label);
    // Icon (20 plus a gap of 6) and text are centred as one block: in a button 200 wide with a
    // text of 60 the content is 86, so the icon starts at 57 and the text at 83.
    const int iconWidth = icon().isNull() ? 0 : 20 + 6;
    const int contentWidth = iconWidth + fm.horizontalAdvance(text());
    const int left = (width() - contentWidth) / 2;
    if (iconWidth > 0) {
        p.drawPixmap(QRect(left, (height() - 20) / 2, 20, 20),
                     icon().pixmap(QSize(20, 20), devicePixelRatioF()));
    }
    p.drawText(QRect(left + iconWidth, 0, width() - left - iconWidth, height()),
               Qt::AlignLeft | Qt::AlignVCenter, text());
}

TemplateCard::TemplateCard(QWidget* parent) : QPushButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    _animation = new QPropertyAnimation(this, "lift", this);
    _animation->setDuration(200);
}

void TemplateCard::setLift(qreal lift) {
    _lift = lift;
    // The shadow exists only while the card is raised, so a card at rest carries no graphics
    // effect. Halfway, at 0.5, the blur is 5, the offset 1.5 and the alpha 0.09.
    if (_lift > 0 && !_shadow) {
        _shadow = new QGraphicsDropShadowEffect(this);
        setGraphicsEffect(_shadow);
    }
    if (_shadow) {
        if (_lift <= 0) {
            setGraphicsEffect(nullptr);  // deletes it
            // The effect is gone by now; the null makes the next lift create a new one.
            _shadow = nullptr;
        } else {
            // Elevation 3: a soft shadow 3 below the card.
            _shadow->setBlurRadius(10 * _lift);
            _shadow->setOffset(0, 3 * _lift);
            _shadow->setColor(ThemeColors::withAlpha(Theme::current().colors.black, 0.18 * _lift));
        }
    }
    update();
}

void TemplateCard::liftTo(qreal target) {
    _animation->stop();
    // Starts from the current lift, so a pointer that leaves early lowers the card from where it
    // is.
    _animation->setStartValue(_lift);
    _animation->setEndValue(target);
    _animation->start();
}

void TemplateCard::enterEvent(QEnterEvent* event) {
    liftTo(1);
    QPushButton::enterEvent(event);
}

void TemplateCard::leaveEvent(QEvent* event) {
    liftTo(0);
    QPushButton::leaveEvent(event);
}

void TemplateCard::paintEvent(QPaintEvent*) {
    const ThemeColors& c = Theme::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ThemeColors::withAlpha(c.brandGreen, 0.4 * _lift), 1));
    p.setBrush(c.surface);
    // Half a pixel inwards, so that the 1 wide border lies on whole pixels and is not cut at the
    // widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

QPixmap templateFallbackIcon(qreal dpr) {
    const QColor green = Theme::current().colors.brandGreen;
    QPixmap face(QSize(52, 52) * dpr);
    // Set before painting, so the coordinates below stay in units of 52 while the buffer holds
    // more pixels: 78 at a ratio of 1.5.
    face.setDevicePixelRatio(dpr);
    face.fill(Qt::transparent);
    QPainter p(&face);
    p.setRenderHint(QPainter::Antialiasing);
    QColor pale = green;
    pale.setAlphaF(0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(pale);
    p.drawRoundedRect(QRectF(0, 0, 52, 52), 12, 12);
    const QPixmap outline =
        SvgAssets::pixmap(QStringLiteral("assets/svg/ic_template_fallback.svg"), QSize(28, 28), dpr, green);
    // The target is in logical units, centred by (52 - 28) / 2 = 12; the source rectangle is in
    // the outline's real pixels.
    p.drawPixmap(QRectF(12, 12, 28, 28), outline, QRectF(outline.rect()));
    return face;
}

void StepIndicator::paintEvent(QPaintEvent*) {
    const ThemeColors& c = Theme::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(labelFont());
    for (int i = 0; i < 2; ++i) {
        const QRect d = dot(i);
        const bool current = i == _step;
        const bool done = i < _step;
        QColor fill = c.brandGreen;
        if (done) {
            fill.setAlphaF(0.18);
        } else if (!current) {
            fill.setAlphaF(0.08);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(d);
        QFont number = font();
        number.setPixelSize(11);
        p.setFont(number);
        p.setPen(current ? c.onDark : done ? c.brandGreen : c.secondaryText);
        p.drawText(d, Qt::AlignCenter, QString::number(i + 1));
        p.setFont(labelFont());
        p.setPen(current || done ? c.brandGreen : c.secondaryText);
        // These gaps must agree with dot() and layoutWidth(). QRect::right() is left + width - 1,
        // so the first label starts at 21 + 7 = 28. With a label of 52 the line runs from 88 to
        // 116, and 8 further on, at 124, dot(1) begins.
        const QRect text(d.right() + 7, 0, fm.horizontalAdvance(kLabels[i]) + 1, height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, kLabels[i]);
        if (i == 0) {
            p.fillRect(QRect(text.right() + 8, height() / 2, 28, 1), c.divider);
        }
    }
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, so hiding takes the widget off the screen now.
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        // Frees the item, not its widget; for an inner layout the item is the layout itself, which
        // was emptied just before.
        delete item;
    }
}

}  // namespace vorlen::writing::ui
