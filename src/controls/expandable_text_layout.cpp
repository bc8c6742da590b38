/*
 * Computes where a collapsible text and its expand control go, and which of them a position
 * reaches. The layout step turns measured sizes and the expanded flag into one geometry value, and
 * the hit test reads only that value.
 */
#include "controls/expandable_text_layout.h"

#include <QSizeF>

namespace vorlen::controls {

ExpandableTextGeometry ExpandableTextGeometry::layout(double width, std::optional<double> textHeight,
                                                      std::optional<QSizeF> buttonSize, bool expanded,
                                                      double maxCollapsedHeight) {
    ExpandableTextGeometry g;
    g.expanded = expanded;
    g.maxCollapsed = maxCollapsedHeight;
    g.hasText = textHeight.has_value();
    g.textHeight = textHeight.value_or(0);
    g.overflow = g.textHeight > maxCollapsedHeight;
    if (buttonSize) {
        g.buttonWidth = std::min(buttonSize->width(), width);
    }
    if (!buttonSize || (!g.overflow && !expanded)) {
        // The control keeps its place under the text but takes no height.
        g.buttonOffset = QPointF(0, g.textHeight);
        g.buttonHeight = 0;
    } else {
        g.buttonHeight = buttonSize->height();
        g.buttonOffset =
            expanded ? QPointF(0, g.textHeight) : QPointF(0, maxCollapsedHeight - g.buttonHeight);
    }
    // With a limit of 150, a text of 200 and a control 30 high: expanded is 230 high with the
    // control at 200; collapsed is 150 high with the control at 120.
    if (expanded) {
        g.height = g.overflow ? g.textHeight + g.buttonHeight : g.textHeight;
    } else {
        g.height = g.overflow ? maxCollapsedHeight : g.textHeight;
    }
    g.buttonShown = buttonSize && g.overflow && g.hasText;
    if (g.hasText) {
        // Collapsed, the text stops where the control begins, 150 - 30 = 120, so the two don't
        // overlap.
        const bool clipped = !expanded && g.overflow;
        const double clipBottom =
            clipped ? maxCollapsedHeight - (buttonSize ? buttonSize->height() : 0) : g.textHeight;
        g.textClip = QRectF(0, 0, width, clipBottom);
    }
    return g;
}

ExpandableTextGeometry::Hit ExpandableTextGeometry::hitTest(QPointF pos) const {
    if (!expanded && overflow && pos.y() >= maxCollapsed) {
        return Hit::nothing;
    }
    // The control is tested first: when collapsed it lies within the text's full height, so the
    // text test would take its hits.
    if (buttonShown) {
        const QRectF button(buttonOffset, QSizeF(buttonWidth, buttonHeight));
        if (pos.x() >= button.left() && pos.x() < button.right() && pos.y() >= button.top() &&
            pos.y() < button.bottom()) {
            return Hit::button;
        }
    }
    if (hasText && pos.y() >= 0 && pos.y() < textHeight) {
        return Hit::text;
    }
    return Hit::nothing;
}

}  // namespace vorlen::controls
