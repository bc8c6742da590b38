// What meets the main window's minimise, maximise and close buttons: the visible enabled controls
// of the window whose rectangle meets the buttons' box.
#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>

#include "controls/ui/window_buttons_reserve.h"
#include "shell/ui/window_buttons.h"

namespace vorlen::test {

/// The part of `w` that shows in `window`, in the window's coordinates: its rectangle cut by
/// every ancestor's, so that a control scrolled out of its viewport shows nowhere.
[[maybe_unused]] inline QRect shownPartIn(QWidget* window, QWidget* w) {
    QRect shown(w->mapTo(window, QPoint(0, 0)), w->size());
    for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        shown &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    }
    return shown & window->rect();
}

/// The controls of `window` (buttons, fields and anything with the hand cursor) that are shown,
/// enabled and whose shown part meets the window buttons' box, by object name (else class name).
[[maybe_unused]] inline QStringList controlsUnderTheWindowButtons(QWidget* window) {
    const QRect box = controls::WindowButtonsReserve::buttons(window->width());
    QStringList out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             w->cursor().shape() == Qt::PointingHandCursor;
        if (!control || !w->isVisible() || !w->isEnabled() || w->window() != window) {
            continue;
        }
        bool ours = false;
        for (QWidget* p = w; p; p = p->parentWidget()) {
            ours = ours || qobject_cast<WindowButtons*>(p);
        }
        if (!ours && shownPartIn(window, w).intersects(box)) {
            out << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                              : w->objectName());
        }
    }
    return out;
}

}  // namespace vorlen::test
