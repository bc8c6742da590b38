/*
 * Works out where a tooltip goes relative to its target by plain arithmetic on the rectangles
 * passed in, keeping no state.
 */
#include "controls/tooltip_placement.h"

namespace vorlen::controls::tooltip_placement {

QPointF extendedOffset(const QRectF& target, const QSizeF& window, const QSizeF& tip,
                       ExtendedTooltipPosition position) {
    QPointF offset(target.width(), target.height());
    if (position == ExtendedTooltipPosition::left) {
        offset.setX(-tip.width());
    } else if (position == ExtendedTooltipPosition::center) {
        offset.setX(-tip.width() / 2);
    }
    if (target.top() + tip.height() > window.height()) {
        offset.setY(-tip.height());
    }
    // Tested last, so it overrides the requested position. The 15 is spare room at the right:
    // target left 900, tip width 100 and window width 1000 give 1015 > 1000, so x becomes -100.
    if (target.left() + tip.width() + 15 > window.width()) {
        offset.setX(-tip.width());
    }
    return offset;
}

QPointF customTopLeft(const QRectF& target, bool below, const QMarginsF& shift) {
    const double top = below ? target.top() + target.height() + 13 : target.top() - target.height() - 25;
    const double left = target.left() - 80;
    return {left + (shift.left() - shift.right()), top + (shift.top() - shift.bottom())};
}

}  // namespace vorlen::controls::tooltip_placement
