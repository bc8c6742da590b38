/*
 * Computes a pop-up's top-left corner from plain sizes and rectangles, keeping no state.
 */
#include "editor/caret_overlay_position.h"

#include <algorithm>
#include <cmath>

namespace vorlen::editor {

QPointF caretOverlayPosition(QSizeF screen, QSizeF popup, std::optional<QRectF> caretRect,
                             std::optional<QPointF> fallback) {
    constexpr double margin = 8;
    constexpr double gap = 8;
    constexpr double shift = 30;
    const QRectF r = caretRect ? *caretRect : QRectF(fallback.value_or(QPointF()), QSizeF(0, 0));
    const double w = screen.width();
    const double h = screen.height();
    // std::clamp needs its upper bound not to lie under the lower one. On a 300 px wide screen a
    // 400 px pop-up gives -108, raised to 8.
    const double maxLeft = std::max(w - margin - popup.width(), margin);
    const double maxTop = std::max(h - margin - popup.height(), margin);
    // A caret at 100 gives 70; one at 20 gives -10, held at 8.
    const double left = std::clamp(r.left() - shift, margin, maxLeft);
    double k = r.bottom() - r.top();
    if (!std::isfinite(k)) {
        k = 0;
    }
    const double above = r.top() - gap - popup.height() - k;
    const double below = r.top() + gap;
    double top = (below + popup.height() <= h - margin || above < margin) ? below : above;
    top = std::clamp(top, margin, maxTop);
    return {left, top};
}

}  // namespace vorlen::editor
