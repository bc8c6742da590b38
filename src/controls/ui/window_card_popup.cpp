/*
 * Draws a rounded card as a child of a window and filters that window's events to notice presses
 * outside the card. Closing detaches the filter and hides the card before the signal goes out.
 */
#include "controls/ui/window_card_popup.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "foundation/theme.h"

namespace vorlen::controls {

WindowCardPopup::WindowCardPopup(QWidget* window) : QWidget(window), _window(window) {
    if (_window) {
        _window->installEventFilter(this);
    }
}

void WindowCardPopup::closeCard() {
    if (_closed) {
        return;
    }
    // Set before anything else, so a slot of closed() that closes the card again returns at once.
    _closed = true;
    if (_window) {
        _window->removeEventFilter(this);
    }
    hide();
    Q_EMIT closed();
    deleteLater();
}

bool WindowCardPopup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // geometry() is in the parent's coordinates and the parent is the window, so the press
        // position compares directly.
        if (!geometry().contains(mouse->position().toPoint())) {
            closeCard();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WindowCardPopup::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Theme::current().colors.popupBorder, 1));
    p.setBrush(Theme::current().colors.surface);
    // The half-pixel inset centres the 1 px border on whole pixels inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

}  // namespace vorlen::controls
