/*
 * Builds the shared button style sheet and sets the hand cursor on clickable areas. Theme colours
 * are read at each call, so a string applied earlier keeps its old ones.
 */
#include "foundation/ui/widget_style.h"

#include "foundation/theme.h"

#include <QWidget>

namespace vorlen {

QString commonButtonStyle() {
    return QStringLiteral(
               "QPushButton, QToolButton { background: %1; border: none; padding: 0px; margin: 0px; "
               "min-width: 0px; min-height: 0px; } "
               "QPushButton:pressed, QToolButton:pressed { background: %2; }")
        .arg(Theme::css(Theme::current().colors.clear), Theme::css(Theme::current().colors.pressedGreen));
}

void setMouseGestures(QWidget* area) {
    if (area) {
        area->setCursor(Qt::PointingHandCursor);
    }
}

}  // namespace vorlen
