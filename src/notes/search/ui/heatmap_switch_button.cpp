/*
 * Draws an on/off button that flips its own flag on a click, repaints and reports the new value
 * through changed(). To decide on the label it installs an event filter on the window it is shown
 * in, and each show or resize there queues a width check. Only when the check changes the wide
 * flag are the width, the layout and the painting renewed.
 */
#include "notes/search/ui/heatmap_switch_button.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::notes {

HeatmapSwitchButton::HeatmapSwitchButton(bool value, QWidget* parent) : QAbstractButton(parent), _on(value) {
    setObjectName(QStringLiteral("heatmapSwitch"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(24);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // setValue() writes the same flag without emitting changed(), so a host that answers this
        // signal by passing the value back starts no loop.
        _on = !_on;
        update();
        Q_EMIT changed(_on);
    });
}

HeatmapSwitchButton::~HeatmapSwitchButton() {
    if (_window) {
        _window->removeEventFilter(this);
    }
}

void HeatmapSwitchButton::setValue(bool on) {
    _on = on;
    update();
}

QSize HeatmapSwitchButton::sizeHint() const {
    QFont f = font();
    f.setPixelSize(14);
    // Without the label the width is 6 + 14 + 6 = 26 px; the label adds a 4 px gap and its text
    // width.
    const int label = _wide ? 4 + QFontMetrics(f).horizontalAdvance(QStringLiteral("日历视图")) : 0;
    return QSize(6 + 14 + label + 6, 24);
}

void HeatmapSwitchButton::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    // The button may be shown again under another window, so the filter moves along with it;
    // otherwise resizes of the old window would still trigger checks.
    if (window() != _window) {
        if (_window) {
            _window->removeEventFilter(this);
        }
        _window = window();
        _window->installEventFilter(this);
    }
    checkWidthLater();
}

bool HeatmapSwitchButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && event->type() == QEvent::Resize) {
        checkWidthLater();
    }
    return QAbstractButton::eventFilter(watched, event);
}

void HeatmapSwitchButton::checkWidthLater() {
    QPointer<HeatmapSwitchButton> self(this);
    // The zero timer runs the check once control is back in the event loop, so the width is not
    // changed in the middle of the window's own resize.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->_window) {
            return;
        }
        const bool wide = self->_window->width() > kWideAbove;
        if (wide != self->_wide) {
            self->_wide = wide;
            self->setFixedWidth(self->sizeHint().width());
            self->updateGeometry();
            self->update();
        }
    });
}

void HeatmapSwitchButton::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HeatmapSwitchButton::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void HeatmapSwitchButton::paintEvent(QPaintEvent*) {
    const ThemeColors& c = Theme::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = _on ? ThemeColors::withAlpha(c.brandGreen, 0.1) : _hovered ? c.buttonBar : c.clear;
    const QColor border =
        _on ? ThemeColors::withAlpha(c.brandGreen, 0.3) : ThemeColors::withAlpha(c.black, 0.1);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const QColor fg = _on ? c.brandGreen : c.primaryText;
    const QRect icon(6, 5, 14, 14);
    p.drawPixmap(icon, SvgAssets::pixmap(QStringLiteral("assets/svg/ic_calendar_switch.svg"), icon.size(),
                                         devicePixelRatioF(), fg));
    p.setPen(fg);
    if (_wide) {
        QFont f = font();
        f.setPixelSize(14);
        p.setFont(f);
        p.drawText(QRect(icon.right() + 4, 0, width() - icon.right() - 4, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("日历视图"));
    }
}

}  // namespace vorlen::notes
