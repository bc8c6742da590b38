/*
 * Shows hover tips as child widgets of the target's window, driven by event filters on the widgets
 * they belong to. One kind keeps a single content widget that it shows and hides, with a short
 * timer bridging the way from target to tip; the other two build a new bubble for each showing and
 * delete it afterwards. Every tip object enters a shared list when constructed and leaves it when
 * destroyed, which is how all of them can be dismissed at once.
 */
#include "controls/ui/tooltips.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "controls/ui/dialog_parts.h"
#include "foundation/theme.h"

namespace vorlen::controls {
namespace {

/// A text on a translucent black rounded bubble.
class Bubble final : public QWidget {
public:
    Bubble(const QString& text, QMargins padding, QColor fill) : _fill(fill) {
        setAttribute(Qt::WA_TranslucentBackground);
        auto* box = new QHBoxLayout(this);
        box->setContentsMargins(padding);
        auto* label = dialog_parts::text(text, 12, QFont::Normal, Theme::current().colors.onDark, this);
        // With wrapping off, adjustSize() makes the bubble as wide as the text's own lines plus
        // the padding.
        label->setWordWrap(false);
        box->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_fill);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }

private:
    QColor _fill;
};

/// Every live tip, for `dismissAllTooltips` (UI thread only).
QList<QObject*>& liveTips() {
    static QList<QObject*> tips;
    return tips;
}

// The widget's rectangle in its window's coordinates, the same space in which a tip parented to
// that window is moved.
QRectF inWindow(const QWidget* w) {
    return {QPointF(w->mapTo(w->window(), QPoint(0, 0))), QSizeF(w->size())};
}

/// The custom tip's bubble in `window`, placed once from its target (in window coordinates).
QWidget* showCustomBubble(QWidget* window, const QString& message, const QRectF& target, bool below,
                          const QMarginsF& shift) {
    auto* tip = new Bubble(message, QMargins(8, 4, 8, 4), Theme::current().colors.hoverTooltipBubble);
    tip->setObjectName(QStringLiteral("customTooltip"));
    // Until now the bubble is a top-level widget; as a child of the window it is moved in window
    // coordinates. setParent() leaves a widget hidden, so show() has to come after it, and raise()
    // puts the bubble above its siblings.
    tip->setParent(window);
    tip->adjustSize();
    tip->move(tooltip_placement::customTopLeft(target, below, shift).toPoint());
    tip->show();
    tip->raise();
    return tip;
}

}  // namespace

ExtendedToolTip::ExtendedToolTip(QWidget* target, QWidget* content, ExtendedTooltipPosition position)
    : QObject(target), _target(target), _tip(content), _position(position) {
    liveTips().append(this);
    _tip->hide();
    // WA_Hover makes Qt send hover events as well as Enter and Leave; the filter treats both pairs
    // alike.
    _tip->setAttribute(Qt::WA_Hover);
    _tip->installEventFilter(this);
    target->setAttribute(Qt::WA_Hover);
    target->installEventFilter(this);
    _hide.setSingleShot(true);
    _hide.setInterval(100);
    connect(&_hide, &QTimer::timeout, this, [this] {
        // Entering the target or the tip does not stop the timer, it only sets the flag tested
        // here. If the pointer leaves the target at 0 ms and reaches the tip at 60 ms, the timeout
        // at 100 ms finds the flag set and the tip stays.
        if (!_hovering && _tip) {
            _tip->hide();
        }
    });
}

ExtendedToolTip::~ExtendedToolTip() {
    liveTips().removeOne(this);
    // Once shown, the tip is a child of the window, not of the target, so it has to be deleted
    // here. If the window deleted it first, the QPointer is null and the delete does nothing.
    delete _tip.data();
}

void ExtendedToolTip::show() {
    if (!_target || !_tip || _tip->isVisible()) {
        return;
    }
    _tip->setParent(_target->window());
    _tip->adjustSize();
    // The offset is kept relative to the target's top-left corner, so place() can follow a moving
    // target without choosing the position again. With an offset of (0, 30), a target at (100, 40)
    // puts the tip at (100, 70), and after a move to (100, 60) at (100, 90).
    _offset = tooltip_placement::extendedOffset(inWindow(_target), QSizeF(_target->window()->size()),
                                                QSizeF(_tip->size()), _position);
    place();
    _tip->show();
    _tip->raise();
}

void ExtendedToolTip::place() {
    const QRectF t = inWindow(_target);
    _tip->move((t.topLeft() + _offset).toPoint());
}

void ExtendedToolTip::dismiss() {
    _hovering = false;
    _hide.stop();
    if (_tip) {
        _tip->hide();
    }
}

void ExtendedToolTip::leave() {
    _hovering = false;
    // Starting a running timer restarts it, so the wait counts from the latest leave.
    _hide.start();
}

bool ExtendedToolTip::eventFilter(QObject* watched, QEvent* event) {
    const bool onTarget = watched == _target;
    const bool onTip = watched == _tip;
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::HoverEnter:
            if (onTarget) {
                show();
            }
            if (onTarget || onTip) {
                _hovering = true;
            }
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
            if (onTarget || onTip) {
                leave();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (onTarget && isShown()) {
                place();  // the tip follows its target
            }
            break;
        case QEvent::Hide:
            if (onTarget && _tip) {
                // The tip is not a child of the target and would stay visible without it, so it is
                // hidden at once, with no grace time.
                _tip->hide();
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

ExtendedToolTip* selfTooltip(QWidget* target, const QString& message, ExtendedTooltipPosition position) {
    // The returned object is a child of the target and deletes its bubble itself, so the caller
    // has nothing to free.
    return new ExtendedToolTip(
        target, new Bubble(message, QMargins(4, 4, 4, 4), Theme::current().colors.tooltipBubble), position);
}

CustomTooltip::CustomTooltip(QWidget* target, const QString& message, bool below, QMarginsF shift)
    : QObject(target), _target(target), _message(message), _below(below), _shift(shift) {
    liveTips().append(this);
    target->installEventFilter(this);
}

CustomTooltip::~CustomTooltip() {
    liveTips().removeOne(this);
    remove();
}

void CustomTooltip::remove() {
    // Deleting the bubble nulls the QPointer, so a repeated call does nothing.
    delete _tip.data();
}

void CustomTooltip::setMessage(const QString& message) {
    if (message == _message) {
        return;
    }
    _message = message;
    if (_tip) {
        // The bubble's text is fixed when it is built, so a new text needs a new bubble. The
        // position is read before the old one is deleted and restored after show(), which would
        // otherwise place the bubble from where the target is now.
        const QPoint at = _tip->pos();
        remove();
        show();
        _tip->move(at);
    }
}

void CustomTooltip::show() {
    _tip = showCustomBubble(_target->window(), _message, inWindow(_target), _below, _shift);
}

bool CustomTooltip::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _target) {
        return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Enter) {
        if (_tip) {
            remove();
        } else if (!_message.isEmpty()) {
            show();
        }
    } else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide) {
        remove();
    }
    return QObject::eventFilter(watched, event);
}

PaintedTooltip::PaintedTooltip(QWidget* host, bool below, QMarginsF shift)
    : QObject(host), _host(host), _below(below), _shift(shift) {
    liveTips().append(this);
    host->installEventFilter(this);
}

PaintedTooltip::~PaintedTooltip() {
    liveTips().removeOne(this);
    remove();
}

void PaintedTooltip::remove() {
    delete _tip.data();
    // Forgetting the target and the message lets the next hover() over the same rectangle show a
    // bubble again.
    _target.reset();
    _message.clear();
}

void PaintedTooltip::hover(std::optional<QRect> target, const QString& message) {
    if (!target || message.isEmpty()) {
        remove();
        return;
    }
    if (_tip && _target == target && _message == message) {
        return;  // still over the same target: the bubble stays where it was placed
    }
    remove();
    if (!_host) {
        return;
    }
    // Only the corner needs mapping, the size carries over: with the host at (20, 100) in the
    // window, a target at (0, 48) lands at (20, 148).
    const QRectF inHost(QPointF(_host->mapTo(_host->window(), target->topLeft())), QSizeF(target->size()));
    _tip = showCustomBubble(_host->window(), message, inHost, _below, _shift);
    _target = target;
    _message = message;
}

bool PaintedTooltip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _host && (event->type() == QEvent::Leave || event->type() == QEvent::Hide)) {
        remove();
    }
    return QObject::eventFilter(watched, event);
}

void dismissAllTooltips() {
    const QList<QObject*> tips = liveTips();
    for (QObject* tip : tips) {
        // The three classes have only QObject in common, so each entry is cast to find its own
        // dismiss(). A dismissed tip stays in the list and still reacts to the next hover.
        if (auto* extended = qobject_cast<ExtendedToolTip*>(tip)) {
            extended->dismiss();
        } else if (auto* custom = qobject_cast<CustomTooltip*>(tip)) {
            custom->dismiss();
        } else if (auto* painted = qobject_cast<PaintedTooltip*>(tip)) {
            painted->dismiss();
        }
    }
}

}  // namespace vorlen::controls
