/*
 * Small mouse-aware widgets: an event filter that reports enter and leave, a wrapper with a hover
 * background, a text link and a check box. They draw themselves from theme colours and report
 * through callbacks given at construction, any of which may be empty. Clicks count on release of
 * the left button, and only if the pointer is still over the active area.
 */
#include "controls/ui/hover_regions.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "controls/ui/dialog_parts.h"
#include "foundation/theme.h"

namespace vorlen::controls {

// The child becomes the parent of this object, so the filter lives exactly as long as the widget
// it watches unless deleted earlier.
CustomMouseRegion::CustomMouseRegion(QWidget* child, std::optional<Qt::CursorShape> cursor,
                                     std::function<void()> onEnter, std::function<void()> onExit)
    : QObject(child), _onEnter(std::move(onEnter)), _onExit(std::move(onExit)) {
    child->setCursor(cursor.value_or(Qt::PointingHandCursor));
    child->installEventFilter(this);
}

bool CustomMouseRegion::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter && _onEnter) {
        _onEnter();
    } else if (event->type() == QEvent::Leave && _onExit) {
        _onExit();
    }
    // The base filter returns false, so the child still receives its own enter and leave events.
    return QObject::eventFilter(watched, event);
}

CustomMouseregionHover::CustomMouseregionHover(QWidget* child, QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    child->setParent(this);
    box->addWidget(child);
}

void CustomMouseregionHover::enterEvent(QEnterEvent*) {
    _hovered = true;
    update();
}

void CustomMouseregionHover::leaveEvent(QEvent*) {
    _hovered = false;
    update();
}

// Opens its own painter, so call it from the widget's paint event while no other painter is active
// on that widget.
void paintHoverFace(QWidget& widget, const QRectF& face) {
    QPainter p(&widget);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::current().colors.controlHover);
    p.drawRoundedRect(face, 4, 4);
}

void CustomMouseregionHover::paintEvent(QPaintEvent*) {
    if (_hovered) {
        paintHoverFace(*this, QRectF(rect()));
    }
}

UnderlineMouseRegion::UnderlineMouseRegion(const QString& text, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    auto* label = dialog_parts::text(text, 12, QFont::Normal, Theme::current().colors.tertiaryText, this);
    label->setWordWrap(false);
    // The label fills the whole link; without this it would be the target of the mouse instead of
    // the widget that handles the tap.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->addWidget(label);
}

void UnderlineMouseRegion::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) {
        _onTap();
    }
}

CustomCheckBoxWidget::CustomCheckBoxWidget(const QString& label, bool value,
                                           std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), _label(label), _value(value), _onChanged(std::move(onChanged)) {
    // Without tracking, move events arrive only while a button is held, and the cursor could not
    // follow the pointer on and off the glyph.
    setMouseTracking(true);
    QFont f = font();
    f.setPixelSize(14);
    setFont(f);
}

// Glyph 22, gap 5, the text, and 2 spare pixels that leave room for the offset copy of the label;
// a 40 px text gives 69x24.
QSize CustomCheckBoxWidget::sizeHint() const {
    return {22 + 5 + fontMetrics().horizontalAdvance(_label) + 2, 24};
}

// Only shows the value; `_onChanged` is not called, so an owner can set it from inside that
// callback without a loop.
void CustomCheckBoxWidget::setValue(bool value) {
    if (_value != value) {
        _value = value;
        update();
    }
}

void CustomCheckBoxWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The glyph: a filled green box with a tick when on, a grey outline when off.
    const QRectF g = QRectF(glyphRect()).adjusted(3, 3, -3, -3);
    if (_value) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::current().colors.brandGreen);
        p.drawRoundedRect(g, 3, 3);
        // At height 24 the box is 16x16 at (3, 4), and the tick runs (6.5, 12), (10, 16), (15.5,
        // 8.5).
        QPainterPath tick;
        tick.moveTo(g.left() + 3.5, g.center().y());
        tick.lineTo(g.center().x() - 1, g.bottom() - 4);
        tick.lineTo(g.right() - 3.5, g.top() + 4.5);
        p.setPen(QPen(Theme::current().colors.onDark, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        p.setPen(QPen(Theme::current().colors.tertiaryText, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(g, 3, 3);
    }
    // The text starts after the glyph and gap, at 22 + 5. It is drawn twice: a copy in the surface
    // colour one pixel right and down, then the grey text over it.
    const QRectF text(27, 0, width() - 27, height());
    p.setPen(Theme::current().colors.surface);
    p.drawText(text.translated(1, 1), Qt::AlignVCenter | Qt::AlignLeft, _label);
    p.setPen(Theme::current().colors.secondaryText);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, _label);
}

void CustomCheckBoxWidget::mouseMoveEvent(QMouseEvent* event) {
    setCursor(glyphRect().contains(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CustomCheckBoxWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && glyphRect().contains(event->position().toPoint()) &&
        _onChanged) {
        // Passes the wanted value but leaves `_value` alone; the glyph changes only when the owner
        // answers with `setValue`.
        _onChanged(!_value);
    }
}

}  // namespace vorlen::controls
