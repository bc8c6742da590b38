#pragma once

// What a person sees of the export panel and its result toast over one window (the home window
// or a detail dialog): the overlay's own widgets, read off the screen.
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include "foundation/theme.h"

namespace vorlen::test {

/// The overlay's widget of that name standing visibly over `window`, or nullptr.
inline QWidget* shownExportWidget(QWidget* window, const char* name) {
    if (!window) {
        return nullptr;
    }
    for (QWidget* w : window->findChildren<QWidget*>(QLatin1String(name), Qt::FindDirectChildrenOnly)) {
        if (w->isVisible() && w->isVisibleTo(window)) {
            return w;
        }
    }
    return nullptr;
}

/// The text of the visible panel or toast over `window`; empty when none shows.
inline QString shownExportText(QWidget* window, const char* name) {
    QWidget* w = shownExportWidget(window, name);
    QLabel* label = w ? w->findChild<QLabel*>() : nullptr;
    return label ? label->text() : QString();
}

inline QString shownExportToast(QWidget* window) {
    return shownExportText(window, "exportResultToast");
}

/// The toast's fill as drawn: its left edge, halfway down.
inline QColor shownToastColour(QWidget* window) {
    QWidget* w = shownExportWidget(window, "exportResultToast");
    if (!w) {
        return {};
    }
    const QImage picture = w->grab().toImage();
    return picture.pixelColor(picture.width() / 30 + 2, picture.height() / 2);
}

inline bool toastIsGreen(QWidget* window) {
    return shownToastColour(window) == Theme::current().colors.brandGreen;
}

inline bool toastIsRed(QWidget* window) {
    return shownToastColour(window) == Theme::current().colors.dangerRed;
}

}  // namespace vorlen::test
